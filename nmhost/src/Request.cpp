#include "nmhost/src/Request.h"

#include "nmhost/src/Utf8.h"

#include <nlohmann/json.hpp>

namespace Ovelin::NmHost {
namespace {

constexpr size_t kMaxDepth = 10000;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The code unit of a "\uXXXX" escape at `pos`, or -1 when there is none.
long escapedUnit(std::string_view text, size_t pos) {
    if (pos + 6 > text.size() || text[pos] != '\\' || text[pos + 1] != 'u')
        return -1;
    long unit = 0;
    for (size_t k = 2; k < 6; ++k) {
        const int d = hexDigit(text[pos + k]);
        if (d < 0)
            return -1;
        unit = unit * 16 + d;
    }
    return unit;
}

// Browsers may hand on text that is not well-formed; such a command must still
// be answered (as unknown), so malformed bytes and unpaired surrogate escapes
// become U+FFFD before the strict parser sees the text. Outside strings U+FFFD
// is still no JSON, so malformed structure stays an error.
std::string repairText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool inString = false;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (static_cast<unsigned char>(c) >= 0x80) {
            const size_t length = Utf8::sequenceLength(text, i);
            if (length == 0) {
                out += kReplacement;
                ++i;
            } else {
                out.append(text, i, length);
                i += length;
            }
            continue;
        }
        if (!inString) {
            inString = c == '"';
            out.push_back(c);
            ++i;
            continue;
        }
        if (c == '"') {
            inString = false;
            out.push_back(c);
            ++i;
            continue;
        }
        if (c != '\\') {
            out.push_back(c);
            ++i;
            continue;
        }
        const long unit = escapedUnit(text, i);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const long next = escapedUnit(text, i + 6);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                out.append(text, i, 12);
                i += 12;
            } else {
                out += "\\ufffd";
                i += 6;
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            out += "\\ufffd";
            i += 6;
        } else if (unit >= 0) {
            out.append(text, i, 6);
            i += 6;
        } else {
            // Any other escape: keep the backslash and a plain character after it
            // together, so an escaped quote does not end the string.
            out.push_back(c);
            ++i;
            if (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) {
                out.push_back(text[i]);
                ++i;
            }
        }
    }
    return out;
}

bool isCommandKeyIgnoringCase(const std::string& key) {
    static constexpr std::string_view kCommand = "command";
    if (key.size() != kCommand.size())
        return false;
    for (size_t k = 0; k < key.size(); ++k) {
        char c = key[k];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kCommand[k])
            return false;
    }
    return true;
}

// Walks the document without building it: only the top level and the values of
// its "command" keys matter, and a tree of a large frame would cost memory for nothing.
class RequestSax {
public:
    using json = nlohmann::json;

    bool null() { return value("null", nullptr); }
    bool boolean(bool) { return value("a boolean", nullptr); }
    bool number_integer(json::number_integer_t) { return value("a number", nullptr); }
    bool number_unsigned(json::number_unsigned_t) { return value("a number", nullptr); }
    bool number_float(json::number_float_t, const json::string_t&) { return value("a number", nullptr); }
    bool string(json::string_t& text) { return value("text", &text); }
    bool binary(json::binary_t&) { return value("binary data", nullptr); }

    bool start_object(std::size_t) {
        if (!value("an object", nullptr, true))
            return false;
        return enter();
    }
    bool start_array(std::size_t) {
        if (!value("an array", nullptr, true))
            return false;
        return enter();
    }
    bool end_object() { return leave(); }
    bool end_array() { return leave(); }

    bool key(json::string_t& name) {
        m_pendingRank = 0;
        if (m_depth == 1 && m_topIsObject)
            m_pendingRank = name == "command" ? 2 : (isCommandKeyIgnoringCase(name) ? 1 : 0);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        std::string message = ex.what();
        // "[json.exception.parse_error.101] parse error at ...": keep the readable part,
        // and not the offending token, which may be long or binary.
        if (const size_t close = message.find("] ");
            message.rfind("[json.exception.", 0) == 0 && close != std::string::npos)
            message.erase(0, close + 2);
        if (const size_t lastRead = message.find("; last read:"); lastRead != std::string::npos)
            message.erase(lastRead);
        m_syntaxError = message;
        return false;
    }

    const std::string& syntaxError() const { return m_syntaxError; }
    const std::string& typeError() const { return m_typeError; }
    const std::string& command() const { return m_command; }

private:
    // Every value passes here before any nesting is entered.
    bool value(const char* kind, json::string_t* text, bool opensContainer = false) {
        if (m_depth == 0) {
            if (opensContainer && std::string_view(kind) == "an object")
                m_topIsObject = true;
            else if (std::string_view(kind) != "null")
                noteTypeError(std::string("the request is ") + kind + ", not an object");
            return true;
        }
        if (m_depth == 1 && m_pendingRank > 0) {
            if (text) {
                if (m_pendingRank >= m_commandRank) {
                    m_command = std::move(*text);
                    m_commandRank = m_pendingRank;
                }
            } else if (std::string_view(kind) != "null") {
                noteTypeError(std::string("\"command\" holds ") + kind + ", not text");
            }
            m_pendingRank = 0;
        }
        return true;
    }

    bool enter() {
        if (++m_depth > kMaxDepth) {
            m_syntaxError = "the request is nested more than " + std::to_string(kMaxDepth) + " levels deep";
            return false;
        }
        return true;
    }
    bool leave() {
        --m_depth;
        return true;
    }

    // The first wrong type is reported, once the whole text proved to be JSON.
    void noteTypeError(std::string message) {
        if (m_typeError.empty())
            m_typeError = std::move(message);
    }

    size_t m_depth = 0;
    bool m_topIsObject = false;
    int m_pendingRank = 0; // 2: the key is "command"; 1: it is "command" in other letter case
    int m_commandRank = 0;
    std::string m_command;
    std::string m_syntaxError;
    std::string m_typeError;
};

} // namespace

DecodedRequest RequestDecoder::decode(std::string_view text) {
    DecodedRequest result;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        result.error = "parse error at byte 1: a byte order mark is not JSON";
        return result;
    }
    const std::string repaired = repairText(text);
    RequestSax sax;
    const bool parsed = nlohmann::json::sax_parse(repaired.begin(), repaired.end(), &sax,
                                                  nlohmann::json::input_format_t::json, true, false);
    if (!parsed || !sax.syntaxError().empty()) {
        result.error = sax.syntaxError().empty() ? "the request is not JSON" : sax.syntaxError();
        return result;
    }
    if (!sax.typeError().empty()) {
        result.error = sax.typeError();
        return result;
    }
    result.ok = true;
    result.request.Command = sax.command();
    return result;
}

} // namespace Ovelin::NmHost
