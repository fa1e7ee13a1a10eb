#include "url/UrlUtils.h"

#include "utils/PlatformUtils.h"

#include <libpsl.h>

#include <cstdlib>
#include <memory>

namespace Ovelin {

namespace {

struct PslDeleter {
    void operator()(psl_ctx_t* ctx) const {
        // The built-in context is static and must not be freed.
        if (ctx != psl_builtin())
            psl_free(ctx);
    }
};

// The newest of the system's list file and the library's built-in copy.
const psl_ctx_t* suffixContext() {
    static const std::unique_ptr<psl_ctx_t, PslDeleter> ctx([]() -> psl_ctx_t* {
        if (psl_ctx_t* latest = psl_latest(nullptr))
            return latest;
        return const_cast<psl_ctx_t*>(psl_builtin());
    }());
    return ctx.get();
}

std::string_view trimAddress(std::string_view text) {
    for (std::string_view prefix : {"http://", "https://", "mailto:"}) {
        if (text.substr(0, prefix.size()) == prefix) {
            text.remove_prefix(prefix.size());
            break;
        }
    }
    const std::size_t cut = text.find_first_of("/?");
    if (cut != std::string_view::npos)
        text = text.substr(0, cut);
    return text;
}

std::string toLowerHost(std::string_view host) {
    std::string lowered(host);
    bool ascii = true;
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        else if (static_cast<unsigned char>(c) >= 0x80)
            ascii = false;
    }
    if (!ascii) {
        char* folded = nullptr;
        if (psl_str_to_utf8lower(lowered.c_str(), "utf-8", nullptr, &folded) == PSL_SUCCESS && folded) {
            lowered = folded;
        }
        psl_free_string(folded);
    }
    return lowered;
}

// Position in `host` where its public suffix begins (after the dot), or npos.
std::size_t publicSuffixStart(const std::string& host) {
    // A trailing dot (or an empty label) is not a host name the list speaks about.
    if (host.empty() || host.back() == '.')
        return std::string::npos;
    const psl_ctx_t* ctx = suffixContext();
    if (!ctx)
        return std::string::npos;
    // Proper suffixes from the longest down: the first that is itself a public suffix is the one that the
    // list's longest matching rule (wildcards and exceptions included) gives. Unlisted top-level names
    // are not treated as suffixes.
    for (std::size_t dot = host.find('.'); dot != std::string::npos; dot = host.find('.', dot + 1)) {
        const std::string candidate = host.substr(dot + 1);
        if (!candidate.empty() &&
            psl_is_public_suffix2(ctx, candidate.c_str(), PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE))
            return dot + 1;
    }
    return std::string::npos;
}

} // namespace

std::string UrlUtils::percentEncode(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || c == ':';
        if (keep) {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
    return out;
}

std::string UrlUtils::getPublicSuffix(std::string_view text) {
    const std::string_view trimmed = trimAddress(text);
    const std::string host = toLowerHost(trimmed);
    const std::size_t start = publicSuffixStart(host);
    if (start == std::string::npos)
        return std::string(trimmed);
    return host.substr(start);
}

std::string UrlUtils::getRegistrableDomain(std::string_view text) {
    const std::string host = toLowerHost(trimAddress(text));
    const std::size_t start = publicSuffixStart(host);
    if (start == std::string::npos || start < 2)
        return {};
    // A host that is itself a public suffix has no registrable domain.
    if (psl_is_public_suffix2(suffixContext(), host.c_str(), PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE))
        return {};
    const std::size_t labelDot = host.rfind('.', start - 2);
    const std::size_t labelStart = labelDot == std::string::npos ? 0 : labelDot + 1;
    if (labelStart + 1 >= start)
        return {};
    return host.substr(labelStart);
}

std::string UrlUtils::getHostOrDomain(const std::string& address, bool wantHost) {
    return PlatformUtils::getHostOrDomain(address, wantHost);
}

} // namespace Ovelin
