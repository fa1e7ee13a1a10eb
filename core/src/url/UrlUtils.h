#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Ovelin {

// Stateless helpers on plain byte strings: percent-encoding of free text and the public suffix of an address.
class UrlUtils {
public:
    // The Public Suffix List the program carries: plain lower-case UTF-8 suffixes without a leading dot,
    // wildcard rules given as their base name and exception rules as their full name, longest first by
    // byte length. Filled before main runs and read-only afterwards.
    static const std::vector<std::string> publicSuffixes;

    // Keeps A-Z a-z 0-9 and - . _ ~ / :, writes every other byte as '%' and two lower-case hex digits.
    static std::string percentEncode(std::string_view text);

    // The public suffix of a page address, or the trimmed address itself when none matches.
    // A leading "http://", "https://" or "mailto:" is removed (only the first that matches) and the text is
    // cut at its first '/' or '?'; a port, user information or fragment stays and so prevents a match.
    // The suffix follows the full public-suffix rules (longest rule, wildcards, exceptions), compares the
    // host without regard to case and comes back lower-case; it is always shorter than the host, so a host
    // that is itself a public suffix gives the suffix one label shorter.
    static std::string getPublicSuffix(std::string_view text);

    // The registrable domain of an address trimmed as in getPublicSuffix: the label in front of its public
    // suffix joined to the suffix, lower-case; empty when no public suffix matches.
    static std::string getRegistrableDomain(std::string_view text);

    // The host (with ":port" when the address names one) or the registrable domain of a web address, as
    // the desktop host computes and caches it; see PlatformUtils::getHostOrDomain.
    static std::string getHostOrDomain(const std::string& address, bool wantHost);
};

} // namespace Ovelin
