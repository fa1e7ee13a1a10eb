#pragma once

#include "security/SecureJson.h"

#include <cstdint>
#include <string>

namespace Ovelin::AuthJson {

// Readers shared by the credential records. A member of the wrong type throws
// the JSON library's type error; an absent required member reads as null and
// throws the same way.
secure_string secureText(const secure_json& json, const char* key);
std::string text(const secure_json& json, const char* key);
std::string optionalText(const secure_json& json, const char* key, const std::string& fallback);
bool optionalBool(const secure_json& json, const char* key, bool fallback);
// Integers as they are, floating values truncated.
std::uint64_t instant(const secure_json& json, const char* key);
// An ordinary copy of a secure text (for texts that are not secrets).
std::string plain(const secure_string& text);

} // namespace Ovelin::AuthJson
