#include "network/HttpRedaction.h"

#include <array>
#include <cctype>

namespace Ovelin {

namespace {

constexpr std::array<std::string_view, 8> redactedHeaderNames = {
    "authorization",    "proxy-authorization", "cookie",     "set-cookie",
    "www-authenticate", "x-ms-ags-diagnostic", "request-id", "client-request-id",
};

// Secret-bearing JSON keys: tokens, server-side identifiers and the credentials of sign-in bodies.
constexpr std::array<std::string_view, 10> jsonSecretKeys = {
    "access_token", "refresh_token",       "id_token",      "request-id",    "client-request-id",
    "nonce",        "x-ms-ags-diagnostic", "client_secret", "code_verifier", "password",
};

// Secret-bearing parameters of form bodies and query strings.
constexpr std::array<std::string_view, 8> formSecretKeys = {
    "refresh_token", "access_token",  "id_token", "code",
    "client_secret", "code_verifier", "password", "client_assertion",
};

char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}
bool isSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool equalsIgnoreCaseAt(const std::string& text, std::size_t pos, std::string_view word) {
    if (pos + word.size() > text.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (lower(text[pos + i]) != lower(word[i]))
            return false;
    return true;
}

std::size_t findIgnoreCase(const std::string& text, std::string_view word, std::size_t from) {
    for (std::size_t pos = from; pos + word.size() <= text.size(); ++pos)
        if (equalsIgnoreCaseAt(text, pos, word))
            return pos;
    return std::string::npos;
}

std::size_t skipSpace(const std::string& text, std::size_t pos) {
    while (pos < text.size() && isSpace(text[pos]))
        ++pos;
    return pos;
}

// Position just past the closing quote of the string that opens at `quote`, or the text's end when the
// string is not closed in this text.
std::size_t endOfJsonString(const std::string& text, std::size_t quote) {
    for (std::size_t i = quote + 1; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i + 1;
    }
    return text.size();
}

void scrubJsonKey(std::string& text, std::string_view key) {
    std::string quotedKey;
    quotedKey += '"';
    quotedKey += key;
    quotedKey += '"';
    std::size_t from = 0;
    while (true) {
        const std::size_t keyPos = findIgnoreCase(text, quotedKey, from);
        if (keyPos == std::string::npos)
            return;
        std::size_t pos = skipSpace(text, keyPos + quotedKey.size());
        if (pos >= text.size() || text[pos] != ':') {
            from = keyPos + 1;
            continue;
        }
        pos = skipSpace(text, pos + 1);
        if (pos >= text.size() || text[pos] != '"') {
            // Only string values are secrets here; numbers and objects stay.
            from = keyPos + 1;
            continue;
        }
        const std::size_t valueEnd = endOfJsonString(text, pos);

        std::size_t before = keyPos;
        while (before > 0 && isSpace(text[before - 1]))
            --before;
        if (before > 0 && text[before - 1] == ',') {
            text.erase(before - 1, valueEnd - (before - 1));
            from = before - 1;
        } else if (before > 0 && text[before - 1] == '{') {
            std::size_t end = skipSpace(text, valueEnd);
            if (end < text.size() && text[end] == ',')
                ++end;
            text.erase(before, end - before);
            from = before;
        } else {
            // Anywhere else (a chunk that begins inside an object): keep the key, drop the value.
            text.replace(pos, valueEnd - pos, "\"<redacted>\"");
            from = pos + 12;
        }
    }
}

bool isParameterChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' || c == '.';
}

} // namespace

bool HttpRedaction::isRedactedHeaderName(std::string_view name) {
    std::string cleaned;
    for (char c : name)
        if (!isSpace(c))
            cleaned += lower(c);
    for (std::string_view listed : redactedHeaderNames)
        if (cleaned == listed)
            return true;
    return false;
}

void HttpRedaction::scrubJsonSecrets(std::string& text) {
    for (std::string_view key : jsonSecretKeys)
        scrubJsonKey(text, key);
}

void HttpRedaction::scrubFormSecrets(std::string& text) {
    static constexpr std::string_view replacement = "<redacted>";
    for (std::string_view key : formSecretKeys) {
        std::size_t from = 0;
        while (true) {
            const std::size_t pos = findIgnoreCase(text, key, from);
            if (pos == std::string::npos)
                break;
            const std::size_t equals = pos + key.size();
            // A whole parameter name: not the tail of a longer name such as "postcode".
            if ((pos > 0 && isParameterChar(text[pos - 1])) || equals >= text.size() || text[equals] != '=') {
                from = pos + 1;
                continue;
            }
            std::size_t end = equals + 1;
            while (end < text.size() && text[end] != '&' && text[end] != ';' && text[end] != '"' &&
                   text[end] != '\'' && !isSpace(text[end]))
                ++end;
            if (text.compare(equals + 1, end - equals - 1, replacement) != 0)
                text.replace(equals + 1, end - equals - 1, replacement);
            from = equals + 1 + replacement.size();
        }
    }
}

void HttpRedaction::tidyJson(std::string& text) {
    const auto collapse = [&text](char first, char second, char keep) {
        std::string out;
        out.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == first) {
                const std::size_t next = skipSpace(text, i + 1);
                if (next < text.size() && text[next] == second) {
                    out += keep;
                    i = next;
                    continue;
                }
            }
            out += text[i];
        }
        text = std::move(out);
    };
    collapse(',', '}', '}');
    collapse(',', ']', ']');
    collapse('{', ',', '{');
}

std::string HttpRedaction::toPrintable(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        if (!((byte >= 0x20 && byte <= 0x7E) || c == '\t' || c == '\n' || c == '\r'))
            c = '.';
    }
    return out;
}

bool HttpRedaction::removeRedactedHeaderLines(std::string& block) {
    std::string kept;
    bool any = false;
    std::size_t start = 0;
    while (start < block.size()) {
        std::size_t end = block.find('\n', start);
        const std::size_t next = end == std::string::npos ? block.size() : end + 1;
        const std::string_view line(block.data() + start, next - start);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !isRedactedHeaderName(line.substr(0, colon))) {
            kept.append(line);
            any = true;
        }
        start = next;
    }
    block = std::move(kept);
    return any;
}

std::string HttpRedaction::redactBody(std::string text) {
    scrubJsonSecrets(text);
    scrubFormSecrets(text);
    tidyJson(text);
    return text;
}

} // namespace Ovelin
