#pragma once

#include "security/SecureJson.h"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>

namespace Ovelin {

// Parsing that never throws for bad text, and conversions between plain and
// secret-bearing JSON.
class JsonUtils {
public:
    // (value, true) or (null, false); the failing text and the parser's
    // message are logged at Debug level.
    static std::pair<nlohmann::json, bool> parseJson(const std::string& text);
    // As parseJson, but the text is a secret: only the parser's message is logged.
    static std::pair<secure_json, bool> parseSecureJson(const secure_string& text);

    // Both throw the JSON library's exceptions (invalid UTF-8, for one).
    static nlohmann::json toPlainJson(const secure_json& value);
    static secure_json toSecureJson(const nlohmann::json& value);

    static bool hasKeyIgnoringCase(const nlohmann::json& value, const std::string& key);
};

// Caesar shift of ASCII letters; every other byte becomes a zero character.
std::string rotateLetters(const char* text, std::size_t length, int shift);

} // namespace Ovelin
