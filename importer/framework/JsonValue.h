#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace Ovelin {

class JsonValue;

using JsonArray = std::vector<JsonValue>;
// Members of a plain object are written sorted by key, byte by byte (std::string compares as
// unsigned bytes), whatever order they were set in.
using JsonObject = std::map<std::string, JsonValue, std::less<>>;

// An object whose members are written in the order they were added (failure details only).
struct JsonOrderedObject {
    std::vector<std::pair<std::string, JsonValue>> members;
};

// Text that is already serialised JSON; written as it stands. The import document keeps its items
// in this form so that a large import does not hold every item as a tree.
struct JsonRaw {
    std::string text;
};

// A JSON value as the importers build it: null, bool, integer, double, text, array, object.
class JsonValue {
public:
    enum class Kind { Null, Bool, Int, Double, String, Array, Object, OrderedObject, Raw };

    JsonValue() = default;
    JsonValue(std::nullptr_t) {}
    JsonValue(bool b) : v_(b) {}
    template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    JsonValue(T i) : v_(static_cast<std::int64_t>(i)) {}
    JsonValue(double d) : v_(d) {}
    JsonValue(const char* s) : v_(std::string(s)) {}
    JsonValue(std::string s) : v_(std::move(s)) {}
    JsonValue(std::string_view s) : v_(std::string(s)) {}
    JsonValue(JsonArray a) : v_(std::move(a)) {}
    JsonValue(JsonObject o) : v_(std::move(o)) {}
    JsonValue(JsonOrderedObject o) : v_(std::move(o)) {}
    JsonValue(JsonRaw r) : v_(std::move(r)) {}

    static JsonValue array() { return JsonValue(JsonArray{}); }
    static JsonValue object() { return JsonValue(JsonObject{}); }

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool isNull() const { return kind() == Kind::Null; }
    bool isBool() const { return kind() == Kind::Bool; }
    bool isInt() const { return kind() == Kind::Int; }
    bool isString() const { return kind() == Kind::String; }
    bool isArray() const { return kind() == Kind::Array; }
    bool isObject() const { return kind() == Kind::Object; }

    // Typed access; a wrong kind throws std::bad_variant_access (a failed type expectation).
    bool asBool() const { return std::get<bool>(v_); }
    std::int64_t asInt() const { return std::get<std::int64_t>(v_); }
    double asDouble() const { return std::get<double>(v_); }
    const std::string& asString() const { return std::get<std::string>(v_); }
    const JsonArray& asArray() const { return std::get<JsonArray>(v_); }
    JsonArray& asArray() { return std::get<JsonArray>(v_); }
    const JsonObject& asObject() const { return std::get<JsonObject>(v_); }
    JsonObject& asObject() { return std::get<JsonObject>(v_); }
    const JsonOrderedObject& asOrderedObject() const { return std::get<JsonOrderedObject>(v_); }
    const JsonRaw& asRaw() const { return std::get<JsonRaw>(v_); }

    // Object member access; a null value becomes an empty object first.
    JsonValue& operator[](std::string_view key);
    // The member, or nullptr when this is no object or has no such member.
    const JsonValue* find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // Appends to an array; a null value becomes an empty array first.
    void push_back(JsonValue v);
    // Number of elements of an array or members of an object; 0 otherwise.
    std::size_t size() const;

    bool operator==(const JsonValue& other) const;

private:
    std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, JsonArray, JsonObject,
                 JsonOrderedObject, JsonRaw>
        v_;
};

bool operator==(const JsonOrderedObject& a, const JsonOrderedObject& b);
inline bool operator==(const JsonRaw& a, const JsonRaw& b) {
    return a.text == b.text;
}

} // namespace Ovelin
