#pragma once

#include <string>
#include <string_view>

#include "framework/JsonValue.h"

namespace Ovelin {

// Serialises JsonValue the way the import document is read downstream:
// - compact, no white space between tokens and no line break at the end;
// - members of plain objects in ascending byte order of their names;
// - "<", ">", "&", U+2028 and U+2029 escaped as \u003c, \u003e, \u0026, \u2028, \u2029;
// - every byte that is not part of a valid UTF-8 sequence written as \ufffd;
// - integers in decimal, an unset value as null.
class JsonWriter {
public:
    static std::string write(const JsonValue& value);
    static void write(const JsonValue& value, std::string& out);
    // Indented form: every line after the first begins with prefix, then indent once per level.
    static std::string writeIndented(const JsonValue& value, std::string_view prefix,
                                     std::string_view indent);
    // Appends the quoted, escaped text.
    static void writeString(std::string_view text, std::string& out);
};

} // namespace Ovelin
