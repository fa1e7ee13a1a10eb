#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Ovelin {

// A URL split into its components, after the URI syntax of RFC 3986.
//
// The record keeps the text it was made from and splits it only when a component is first asked for;
// components are kept decoded (escapes resolved, dot segments removed, scheme and host names lower-cased,
// IPv6 addresses normalised). toString() gives back the canonical text rebuilt from the components.
// A record has no locks: one thread uses it at a time.
class Url {
public:
    class parse_error : public std::invalid_argument {
    public:
        using std::invalid_argument::invalid_argument;
    };
    class build_error : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    struct QueryEntry {
        std::string key;
        std::string value;
        bool operator==(const QueryEntry&) const = default;
    };

    // Character classes of the parser and the builder; a text fits a mask when each of its bytes has a bit
    // of the mask.
    enum CharClass : std::uint8_t {
        Unreserved = 0x01, // A-Z a-z 0-9 - . _ ~ and the sub-delimiters ! $ & ' ( ) * + , ; =
        At = 0x02,
        Colon = 0x04,
        Slash = 0x08,
        Question = 0x10,
        Percent = 0x20,
    };

    static constexpr std::size_t maxLength = 80000;

    explicit Url(std::string text = {});

    // Each accessor parses the text first when it is not parsed yet and may throw parse_error.
    const std::string& scheme();
    const std::string& userInfo();
    const std::string& host();
    std::int8_t ipVersion();
    const std::string& port();
    const std::string& path();
    const std::vector<QueryEntry>& query();
    const std::string& fragment();

    // Appends a plain (not encoded) query entry; it is encoded when the text is built.
    void addQuery(std::string key, std::string value);

    // The canonical text; builds it when the components changed since the last build.
    const std::string& toString();

    // Parses the stored text; on failure the record stays as it was, unparsed.
    void parse();
    // Rebuilds the text from the components; on failure the record stays as it was.
    void build();

    bool isParsed() const { return parsed_; }
    bool isBuilt() const { return built_; }

    static bool fits(std::string_view text, std::uint8_t mask);
    static std::string encodeComponent(std::string_view text, std::uint8_t mask);
    static std::string encodeQueryKey(std::string_view text);
    static std::string encodeQueryValue(std::string_view text);
    static std::string percentDecode(std::string_view text);
    static std::string percentDecodeQuery(std::string_view text);
    static std::string normalizeIpv6(std::string_view address);
    static std::string removeDotSegments(std::string_view path);

private:
    void ensureParsed();

    std::string scheme_;
    std::string userInfo_;
    std::string host_;
    std::string port_;
    std::string path_;
    std::vector<QueryEntry> query_;
    std::string fragment_;
    std::string text_;
    bool parsed_ = false;
    bool built_ = false;
    std::int8_t ipVersion_ = -1;
};

} // namespace Ovelin
