#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/JsonValue.h"

namespace Ovelin {

// A JSON export as read: objects keep their members in document order, so that every walk over an
// object (categories, record keys, value parts) follows the file.
using Json = nlohmann::ordered_json;

// Reading JSON exports and checking the kinds of their values. Every check that fails throws an
// ImportFailure naming what was expected, so a value of the wrong kind fails the item being
// converted (or the run, outside any item) instead of being guessed at.
class SourceJson {
public:
    // The whole file; a file that cannot be read counts as empty, so the reader then reports the
    // empty input.
    static std::string readFileOrEmpty(const std::string& path);

    // One JSON value from the text. Bytes that are not UTF-8 read as U+FFFD; a text that is not
    // JSON, or nests deeper than any export does, throws an ImportFailure with the reader's text.
    static Json parse(std::string_view text);
    // As parse, and the value must be an object.
    static Json parseObject(std::string_view text);

    // The member when it is there and not null (a null member counts as absent); nullptr
    // otherwise. The value must be an object.
    static const Json* member(const Json& object, std::string_view key);
    static bool present(const Json& object, std::string_view key) { return member(object, key) != nullptr; }
    // The member whatever it holds (null included), or nullptr when the object lacks it.
    static const Json* rawMember(const Json& object, std::string_view key);

    // The value itself when it has the kind; else an ImportFailure naming `what`.
    static const Json& object(const Json& value, std::string_view what);
    static const Json& list(const Json& value, std::string_view what);
    static const std::string& text(const Json& value, std::string_view what);
    static double number(const Json& value, std::string_view what);
    static bool boolean(const Json& value, std::string_view what);

    // A member that must be there, not null, and of the kind.
    static const Json& objectMember(const Json& object, std::string_view key);
    static const Json& listMember(const Json& object, std::string_view key);
    static const std::string& textMember(const Json& object, std::string_view key);

    // The value for the import document, unchanged in kind: numbers become 64-bit floating-point
    // values (as every number of an export is read), objects keep all their members.
    static JsonValue copy(const Json& value);
    // copy of the member, null when it is absent.
    static JsonValue copyMember(const Json& object, std::string_view key);

    // "text", "number", "object", ... for failure texts.
    static const char* kindName(const Json& value);
};

} // namespace Ovelin
