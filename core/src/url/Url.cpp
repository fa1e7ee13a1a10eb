#include "url/Url.h"

#include <array>
#include <utility>

namespace Ovelin {

namespace {

constexpr std::array<std::uint8_t, 256> makeClassTable() {
    std::array<std::uint8_t, 256> table{};
    for (int c = 'A'; c <= 'Z'; ++c)
        table[c] = Url::Unreserved;
    for (int c = 'a'; c <= 'z'; ++c)
        table[c] = Url::Unreserved;
    for (int c = '0'; c <= '9'; ++c)
        table[c] = Url::Unreserved;
    for (char c : std::string_view("-._~!$&'()*+,;="))
        table[static_cast<unsigned char>(c)] = Url::Unreserved;
    table['@'] = Url::At;
    table[':'] = Url::Colon;
    table['/'] = Url::Slash;
    table['?'] = Url::Question;
    table['%'] = Url::Percent;
    return table;
}

constexpr std::array<std::uint8_t, 256> classTable = makeClassTable();

constexpr std::uint8_t userInfoMask = 0x05;
constexpr std::uint8_t futureAddressMask = 0x05;
constexpr std::uint8_t regNameMask = 0x01;
constexpr std::uint8_t pathMask = 0x2F;
constexpr std::uint8_t queryMask = 0x3F;
constexpr std::uint8_t fragmentMask = 0x3F;

constexpr std::uint8_t buildUserInfoMask = 0x05;
constexpr std::uint8_t buildPathMask = 0x0F;
constexpr std::uint8_t buildQueryMask = 0x1F;
constexpr std::uint8_t buildFragmentMask = 0x1F;

constexpr char upperHex[] = "0123456789ABCDEF";

bool isAlpha(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string toLowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string quoted(std::string_view before, std::string_view piece, std::string_view text) {
    std::string msg(before);
    msg += piece;
    msg += "' in '";
    msg += text;
    msg += "' is invalid";
    return msg;
}

std::string inText(std::string_view before, std::string_view text) {
    std::string msg(before);
    msg += text;
    msg += "' is invalid";
    return msg;
}

void appendEscape(std::string& out, unsigned char byte) {
    out += '%';
    out += upperHex[byte >> 4];
    out += upperHex[byte & 0x0F];
}

bool isIpv6Char(char c) {
    return hexValue(c) >= 0 || c == ':' || c == '.';
}

bool validPort(std::string_view port) {
    if (port.empty())
        return false;
    for (char c : port)
        if (!isDigit(c))
            return false;
    if (port.size() > 1 && port[0] == '0')
        return false;
    if (port.size() > 5)
        return false;
    unsigned long value = 0;
    for (char c : port)
        value = value * 10 + static_cast<unsigned long>(c - '0');
    return value <= 65535;
}

} // namespace

Url::Url(std::string text) : text_(std::move(text)) {}

bool Url::fits(std::string_view text, std::uint8_t mask) {
    for (char c : text)
        if ((classTable[static_cast<unsigned char>(c)] & mask) == 0)
            return false;
    return true;
}

void Url::ensureParsed() {
    if (!parsed_)
        parse();
}

const std::string& Url::scheme() {
    ensureParsed();
    return scheme_;
}
const std::string& Url::userInfo() {
    ensureParsed();
    return userInfo_;
}
const std::string& Url::host() {
    ensureParsed();
    return host_;
}
std::int8_t Url::ipVersion() {
    ensureParsed();
    return ipVersion_;
}
const std::string& Url::port() {
    ensureParsed();
    return port_;
}
const std::string& Url::path() {
    ensureParsed();
    return path_;
}
const std::vector<Url::QueryEntry>& Url::query() {
    ensureParsed();
    return query_;
}
const std::string& Url::fragment() {
    ensureParsed();
    return fragment_;
}

void Url::addQuery(std::string key, std::string value) {
    ensureParsed();
    built_ = false;
    query_.push_back({std::move(key), std::move(value)});
}

const std::string& Url::toString() {
    if (!built_)
        build();
    return text_;
}

void Url::parse() {
    const std::string_view t = text_;
    const std::size_t n = t.size();
    if (n == 0) {
        scheme_.clear();
        userInfo_.clear();
        host_.clear();
        port_.clear();
        path_.clear();
        query_.clear();
        fragment_.clear();
        ipVersion_ = -1;
        parsed_ = true;
        built_ = true;
        return;
    }
    if (n > maxLength)
        throw parse_error("URI is longer than 80000 characters");

    // Locate every range on the raw text first; decoding comes after all ranges are known.
    std::string_view scheme;
    std::size_t rest = 0;
    const std::size_t first = t.find_first_of(":/?#");
    if (first != std::string_view::npos && t[first] == ':') {
        scheme = t.substr(0, first);
        bool ok = !scheme.empty() && isAlpha(scheme[0]);
        for (std::size_t i = 1; ok && i < scheme.size(); ++i) {
            const char c = scheme[i];
            ok = isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
        }
        if (!ok)
            throw parse_error(inText("Scheme in '", t));
        rest = first + 1;
    }

    std::int8_t ipVersion = -1;
    std::string_view userInfo, host, port;
    std::size_t pathStart = rest;
    if (t.substr(rest, 2) == "//") {
        const std::size_t authStart = rest + 2;
        std::size_t authEnd = t.find_first_of("/?#", authStart);
        if (authEnd == std::string_view::npos)
            authEnd = n;
        std::string_view authority = t.substr(authStart, authEnd - authStart);
        pathStart = authEnd;

        std::string_view hostPart = authority;
        const std::size_t at = authority.find('@');
        if (at != std::string_view::npos) {
            userInfo = authority.substr(0, at);
            if (!fits(userInfo, userInfoMask))
                throw parse_error(inText("User info in '", t));
            hostPart = authority.substr(at + 1);
        }

        bool hasPort = false;
        if (!hostPart.empty() && hostPart[0] == '[') {
            const std::size_t close = hostPart.find(']');
            if (close == std::string_view::npos)
                throw parse_error("Missing ] in '" + std::string(t) + "'");
            const std::string_view literal = hostPart.substr(1, close - 1);
            if (!literal.empty() && literal[0] == 'v') {
                if (literal.size() < 3 || hexValue(literal[1]) < 0 || literal[2] != '.' ||
                    !fits(literal.substr(3), futureAddressMask))
                    throw parse_error(inText("Host address in '", t));
                ipVersion = static_cast<std::int8_t>(hexValue(literal[1]));
                host = literal.substr(3);
            } else {
                bool ok = literal.size() >= 2 && literal.size() <= 254;
                for (std::size_t i = 0; ok && i < literal.size(); ++i)
                    ok = isIpv6Char(literal[i]);
                if (!ok)
                    throw parse_error(inText("Host address in '", t));
                ipVersion = 6;
                host = literal;
            }
            // Only a colon right after the bracket starts a port; other trailing bytes are ignored.
            if (close + 1 < hostPart.size() && hostPart[close + 1] == ':') {
                hasPort = true;
                port = hostPart.substr(close + 2);
            }
        } else {
            const std::size_t colon = hostPart.find(':');
            host = hostPart.substr(0, colon);
            bool ipv4 = host.size() >= 7 && host.size() <= 254;
            for (std::size_t i = 0; ipv4 && i < host.size(); ++i)
                ipv4 = isDigit(host[i]) || host[i] == '.';
            if (ipv4)
                ipVersion = 4;
            else if (fits(host, regNameMask))
                ipVersion = 0;
            else
                throw parse_error(inText("Host address in '", t));
            if (colon != std::string_view::npos) {
                hasPort = true;
                port = hostPart.substr(colon + 1);
            }
        }
        if (hasPort && !validPort(port))
            throw parse_error(quoted("Port '", port, t));
    }

    std::size_t pathEnd = t.find_first_of("?#", pathStart);
    if (pathEnd == std::string_view::npos)
        pathEnd = n;
    const std::string_view path = t.substr(pathStart, pathEnd - pathStart);
    if (!fits(path, pathMask))
        throw parse_error(quoted("Path '", path, t));

    std::string_view queryText, fragment;
    std::size_t fragmentStart = std::string_view::npos;
    if (pathEnd < n && t[pathEnd] == '?') {
        const std::size_t hash = t.find('#', pathEnd + 1);
        const std::size_t queryEnd = hash == std::string_view::npos ? n : hash;
        queryText = t.substr(pathEnd + 1, queryEnd - pathEnd - 1);
        if (hash != std::string_view::npos)
            fragmentStart = hash + 1;
    } else if (pathEnd < n && t[pathEnd] == '#') {
        fragmentStart = pathEnd + 1;
    }
    if (fragmentStart != std::string_view::npos) {
        fragment = t.substr(fragmentStart);
        if (!fits(fragment, fragmentMask))
            throw parse_error(quoted("Fragment '", fragment, t));
    }

    // Components, into locals so that a failure leaves the record untouched.
    std::string newScheme = toLowerAscii(scheme);
    std::string newUserInfo(userInfo);
    std::string newHost;
    if (ipVersion == 0)
        newHost = toLowerAscii(host);
    else if (ipVersion == 6)
        newHost = normalizeIpv6(host);
    else
        newHost = std::string(host);
    std::string newPort(port);
    std::string newPath = removeDotSegments(percentDecode(path));

    std::vector<QueryEntry> newQuery;
    if (!queryText.empty()) {
        std::size_t pos = 0;
        while (true) {
            std::size_t keyEnd = queryText.find_first_of("=;&", pos);
            if (keyEnd == std::string_view::npos)
                keyEnd = queryText.size();
            const std::string_view key = queryText.substr(pos, keyEnd - pos);
            if (!fits(key, queryMask))
                throw parse_error(quoted("Query key '", key, t));
            QueryEntry entry{percentDecodeQuery(key), {}};
            std::size_t entryEnd = keyEnd;
            if (keyEnd < queryText.size() && queryText[keyEnd] == '=') {
                std::size_t valueEnd = queryText.find_first_of(";&", keyEnd + 1);
                if (valueEnd == std::string_view::npos)
                    valueEnd = queryText.size();
                const std::string_view value = queryText.substr(keyEnd + 1, valueEnd - keyEnd - 1);
                if (!fits(value, queryMask))
                    throw parse_error(quoted("Query value '", value, t));
                entry.value = percentDecodeQuery(value);
                entryEnd = valueEnd;
            }
            newQuery.push_back(std::move(entry));
            if (entryEnd >= queryText.size())
                break;
            // A separator as the last byte still opens one more (empty) entry.
            pos = entryEnd + 1;
        }
    }
    std::string newFragment = percentDecode(fragment);

    scheme_ = std::move(newScheme);
    userInfo_ = std::move(newUserInfo);
    host_ = std::move(newHost);
    port_ = std::move(newPort);
    path_ = std::move(newPath);
    query_ = std::move(newQuery);
    fragment_ = std::move(newFragment);
    ipVersion_ = ipVersion;
    parsed_ = true;
    built_ = false;
}

void Url::build() {
    ensureParsed();
    std::string out;
    out.reserve(text_.size() + 16);
    if (!scheme_.empty()) {
        out += scheme_;
        out += ':';
    }
    if (!host_.empty()) {
        out += "//";
        if (!userInfo_.empty()) {
            out += encodeComponent(userInfo_, buildUserInfoMask);
            out += '@';
        }
        if (ipVersion_ == 0 || ipVersion_ == 4) {
            out += host_;
        } else if (ipVersion_ == 6) {
            out += '[';
            out += host_;
            out += ']';
        } else {
            static constexpr char lowerHex[] = "0123456789abcdef";
            out += "[v";
            out += lowerHex[ipVersion_ & 0x0F];
            out += '.';
            out += host_;
            out += ']';
        }
        const bool defaultPort =
            (scheme_ == "http" && port_ == "80") || (scheme_ == "https" && port_ == "443");
        if (!port_.empty() && !defaultPort) {
            out += ':';
            out += port_;
        }
    } else {
        if (!userInfo_.empty())
            throw build_error("User info defined, but host is empty");
        if (!port_.empty())
            throw build_error("Port defined, but host is empty");
        const std::size_t firstMark = path_.find_first_of(":/");
        if (firstMark != std::string::npos && path_[firstMark] == ':')
            throw build_error("The first segment of the relative path can't contain ':'");
    }
    if (!path_.empty()) {
        if (!host_.empty() && path_[0] != '/')
            throw build_error("Path must start with '/' when host is not empty");
        out += encodeComponent(path_, buildPathMask);
    }
    if (!query_.empty()) {
        out += '?';
        for (std::size_t i = 0; i < query_.size(); ++i) {
            const QueryEntry& entry = query_[i];
            if (entry.key.empty())
                throw build_error(i == 0 ? "First query entry has no key" : "A query entry has no key");
            if (i > 0)
                out += '&';
            out += encodeQueryKey(entry.key);
            if (!entry.value.empty()) {
                out += '=';
                out += encodeQueryValue(entry.value);
            }
        }
    }
    if (!fragment_.empty()) {
        out += '#';
        out += encodeComponent(fragment_, buildFragmentMask);
    }
    text_ = std::move(out);
    built_ = true;
}

std::string Url::encodeComponent(std::string_view text, std::uint8_t mask) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (classTable[byte] & mask)
            out += c;
        else
            appendEscape(out, byte);
    }
    return out;
}

namespace {

std::string encodeQueryPart(std::string_view text, bool escapeEquals) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == ' ')
            out += '+';
        else if (c == '&' || c == '+' || c == ';' || (escapeEquals && c == '='))
            appendEscape(out, byte);
        else if (classTable[byte] & buildQueryMask)
            out += c;
        else
            appendEscape(out, byte);
    }
    return out;
}

} // namespace

std::string Url::encodeQueryKey(std::string_view text) {
    return encodeQueryPart(text, true);
}

std::string Url::encodeQueryValue(std::string_view text) {
    return encodeQueryPart(text, false);
}

std::string Url::percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            throw parse_error("Invalid percent encoding");
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0)
            throw parse_error("Invalid percent encoding");
        out += static_cast<char>((high << 4) | low);
        i += 2;
    }
    return out;
}

std::string Url::percentDecodeQuery(std::string_view text) {
    std::string plus(text);
    for (char& c : plus)
        if (c == '+')
            c = ' ';
    return percentDecode(plus);
}

std::string Url::normalizeIpv6(std::string_view address) {
    const auto invalid = [&]() { return parse_error("IPv6 [" + std::string(address) + "] is invalid"); };
    if (address.size() < 2 || address.size() > 254)
        throw invalid();
    for (char c : address)
        if (!isIpv6Char(c))
            throw invalid();
    if (address == "::")
        return std::string(address);

    std::string_view body = address;
    if (!body.empty() && body.front() == ':')
        body.remove_prefix(1);
    if (!body.empty() && body.back() == ':')
        body.remove_suffix(1);

    std::vector<std::string_view> groups;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = body.find(':', start);
        groups.push_back(
            body.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
        if (colon == std::string_view::npos)
            break;
        start = colon + 1;
    }

    std::string_view ipv4Tail;
    if (groups.back().size() > 5) {
        ipv4Tail = groups.back();
        groups.pop_back();
    }
    const std::size_t expected = ipv4Tail.empty() ? 8 : 6;

    std::size_t emptyCount = 0, gapIndex = 0;
    for (std::size_t i = 0; i < groups.size(); ++i)
        if (groups[i].empty()) {
            ++emptyCount;
            gapIndex = i;
        }
    if (emptyCount > 1 || groups.size() > expected || (emptyCount == 0 && groups.size() < expected))
        throw invalid();

    std::vector<std::uint16_t> values;
    values.reserve(expected);
    const auto valueOf = [&](std::string_view group) {
        std::uint16_t value = 0;
        for (char c : group) {
            const int digit = hexValue(c);
            // A dot belongs only in the IPv4 tail.
            if (digit < 0)
                throw invalid();
            value = static_cast<std::uint16_t>((value << 4) | digit);
        }
        return value;
    };
    if (emptyCount == 0) {
        for (auto group : groups)
            values.push_back(valueOf(group));
    } else {
        const std::size_t missing = expected - (groups.size() - 1);
        for (std::size_t i = 0; i < gapIndex; ++i)
            values.push_back(valueOf(groups[i]));
        values.insert(values.end(), missing, 0);
        for (std::size_t i = gapIndex + 1; i < groups.size(); ++i)
            values.push_back(valueOf(groups[i]));
    }

    std::size_t bestStart = 0, bestLength = 0;
    for (std::size_t i = 0; i < values.size();) {
        if (values[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < values.size() && values[j] == 0)
            ++j;
        if (j - i > bestLength) {
            bestStart = i;
            bestLength = j - i;
        }
        i = j;
    }
    if (bestLength < 2)
        bestLength = 0;

    static constexpr char lowerHex[] = "0123456789abcdef";
    const auto hexGroup = [](std::uint16_t value) {
        std::string out;
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const int digit = (value >> shift) & 0x0F;
            if (digit != 0 || started || shift == 0) {
                out += lowerHex[digit];
                started = true;
            }
        }
        return out;
    };

    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (bestLength > 0 && i == bestStart) {
            out += "::";
            i += bestLength - 1;
            continue;
        }
        if (!out.empty() && out.back() != ':')
            out += ':';
        out += hexGroup(values[i]);
    }
    if (!ipv4Tail.empty()) {
        if (out.empty() || out.back() != ':')
            out += ':';
        out += ipv4Tail;
    }
    return out;
}

std::string Url::removeDotSegments(std::string_view path) {
    if (path.empty())
        return {};
    std::vector<std::string_view> kept;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        const bool last = slash == std::string_view::npos;
        const std::string_view segment = path.substr(start, last ? std::string_view::npos : slash - start);
        if (segment == "..") {
            if (!kept.empty())
                kept.pop_back();
        } else if (segment == "." || segment.empty()) {
            if (last)
                kept.push_back({});
        } else {
            kept.push_back(segment);
        }
        if (last)
            break;
        start = slash + 1;
    }
    std::string out;
    if (path[0] == '/')
        out += '/';
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0)
            out += '/';
        out += kept[i];
    }
    return out;
}

} // namespace Ovelin
