#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>

namespace Ovelin {

// Lenient readers for the JSON of templates and older vault cards, which
// were written by several generations of the product.
class JsonFields {
public:
    JsonFields() = delete;

    // The member named key, or null when it is missing. A value that is not an
    // object throws the JSON library's type error 306.
    static const nlohmann::json& member(const nlohmann::json& object, const char* key);
    // A boolean (0 or 1) or any number, truncated to a whole number. Anything
    // else throws the JSON library's type error.
    static std::int64_t number(const nlohmann::json& value);
};

} // namespace Ovelin
