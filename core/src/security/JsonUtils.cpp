#include "security/JsonUtils.h"

#include "foundation/Logger.h"
#include "utils/StringUtils.h"

#include <cctype>

namespace Ovelin {

std::pair<nlohmann::json, bool> JsonUtils::parseJson(const std::string& text) {
    try {
        return {nlohmann::json::parse(text, nullptr, true, false), true};
    } catch (const std::exception& e) {
        if (Logger::isLevelEnabled(LogLevel::Debug)) {
            LogMessage(LogLevel::Debug, "Ovelin::JsonUtils::parseJson").append(text);
            LogMessage(LogLevel::Debug, "Ovelin::JsonUtils::parseJson").append(e.what());
        }
    }
    return {nlohmann::json(), false};
}

std::pair<secure_json, bool> JsonUtils::parseSecureJson(const secure_string& text) {
    try {
        return {secure_json::parse(text.begin(), text.end(), nullptr, true, false), true};
    } catch (const nlohmann::json::parse_error& e) {
        // The parser's message quotes the last token it read, which may be part
        // of the secret: log where it failed, not what it saw.
        if (Logger::isLevelEnabled(LogLevel::Debug))
            LogMessage(LogLevel::Debug, "Ovelin::JsonUtils::parseSecureJson")
                .append("parse error")
                .append(e.id)
                .append("at byte")
                .append(e.byte);
    } catch (const std::exception& e) {
        if (Logger::isLevelEnabled(LogLevel::Debug))
            LogMessage(LogLevel::Debug, "Ovelin::JsonUtils::parseSecureJson").append(e.what());
    }
    return {secure_json(), false};
}

nlohmann::json JsonUtils::toPlainJson(const secure_json& value) {
    std::string plain;
    {
        const secure_string text = value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::strict);
        plain.assign(text.data(), text.size());
    }
    return nlohmann::json::parse(plain, nullptr, true, false);
}

secure_json JsonUtils::toSecureJson(const nlohmann::json& value) {
    const std::string plain = value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::strict);
    auto text = SecureMemory::makeSecureString(plain.data(), plain.size());
    return secure_json::parse(text->begin(), text->end(), nullptr, true, false);
}

bool JsonUtils::hasKeyIgnoringCase(const nlohmann::json& value, const std::string& key) {
    for (const auto& item : value.items()) {
        if (StringUtils::equalsIgnoreCase(item.key(), key))
            return true;
    }
    return false;
}

std::string rotateLetters(const char* text, std::size_t length, int shift) {
    std::string out(length, '\0');
    const int s = ((shift % 26) + 26) % 26;
    for (std::size_t i = 0; text && i < length; ++i) {
        const char c = text[i];
        if (c >= 'A' && c <= 'Z')
            out[i] = static_cast<char>('A' + (c - 'A' + s) % 26);
        else if (c >= 'a' && c <= 'z')
            out[i] = static_cast<char>('a' + (c - 'a' + s) % 26);
    }
    return out;
}

} // namespace Ovelin
