#include "framework/JsonValue.h"

namespace Ovelin {

JsonValue& JsonValue::operator[](std::string_view key) {
    if (isNull())
        v_ = JsonObject{};
    auto& obj = std::get<JsonObject>(v_);
    auto it = obj.find(key);
    if (it == obj.end())
        it = obj.emplace(std::string(key), JsonValue()).first;
    return it->second;
}

const JsonValue* JsonValue::find(std::string_view key) const {
    if (const auto* obj = std::get_if<JsonObject>(&v_)) {
        auto it = obj->find(key);
        return it == obj->end() ? nullptr : &it->second;
    }
    if (const auto* ord = std::get_if<JsonOrderedObject>(&v_)) {
        for (const auto& [k, v] : ord->members)
            if (k == key)
                return &v;
    }
    return nullptr;
}

void JsonValue::push_back(JsonValue v) {
    if (isNull())
        v_ = JsonArray{};
    std::get<JsonArray>(v_).push_back(std::move(v));
}

std::size_t JsonValue::size() const {
    if (const auto* a = std::get_if<JsonArray>(&v_))
        return a->size();
    if (const auto* o = std::get_if<JsonObject>(&v_))
        return o->size();
    if (const auto* o = std::get_if<JsonOrderedObject>(&v_))
        return o->members.size();
    return 0;
}

bool JsonValue::operator==(const JsonValue& other) const {
    return v_ == other.v_;
}

bool operator==(const JsonOrderedObject& a, const JsonOrderedObject& b) {
    return a.members == b.members;
}

} // namespace Ovelin
