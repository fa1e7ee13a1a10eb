#include "formatframe/SourceJson.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "framework/ImportFailure.h"
#include "framework/Utf8.h"

namespace Ovelin {

namespace {

// Far beyond any real export; keeps a hostile file from exhausting the stack.
constexpr int kMaxDepth = 400;

[[noreturn]] void wrongKind(const Json& value, std::string_view what, std::string_view expected) {
    throw ImportFailure(std::string(what) + ": expected " + std::string(expected) + ", found " +
                        SourceJson::kindName(value));
}

// The reader's text without its internal error code prefix.
std::string readerText(const std::exception& e) {
    std::string text = e.what();
    if (!text.empty() && text.front() == '[') {
        auto close = text.find("] ");
        if (close != std::string::npos)
            text.erase(0, close + 2);
    }
    return "invalid JSON: " + text;
}

} // namespace

std::string SourceJson::readFileOrEmpty(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad())
        return {};
    return std::move(content).str();
}

Json SourceJson::parse(std::string_view text) {
    std::string valid;
    if (!Utf8::isValid(text)) {
        valid = Utf8::toValid(text);
        text = valid;
    }
    auto depthGuard = [](int depth, Json::parse_event_t, Json&) {
        if (depth > kMaxDepth)
            throw ImportFailure("invalid JSON: values nested too deeply");
        return true;
    };
    try {
        return Json::parse(text.begin(), text.end(), depthGuard);
    } catch (const Json::exception& e) {
        throw ImportFailure(readerText(e));
    }
}

Json SourceJson::parseObject(std::string_view text) {
    Json value = parse(text);
    if (!value.is_object())
        wrongKind(value, "export", "an object");
    return value;
}

const Json* SourceJson::rawMember(const Json& obj, std::string_view key) {
    const Json& o = object(obj, "record");
    auto it = o.find(std::string(key));
    return it == o.end() ? nullptr : &*it;
}

const Json* SourceJson::member(const Json& obj, std::string_view key) {
    const Json* m = rawMember(obj, key);
    return m && !m->is_null() ? m : nullptr;
}

const Json& SourceJson::object(const Json& value, std::string_view what) {
    if (!value.is_object())
        wrongKind(value, what, "an object");
    return value;
}

const Json& SourceJson::list(const Json& value, std::string_view what) {
    if (!value.is_array())
        wrongKind(value, what, "a list");
    return value;
}

const std::string& SourceJson::text(const Json& value, std::string_view what) {
    if (!value.is_string())
        wrongKind(value, what, "a text");
    return value.get_ref<const std::string&>();
}

double SourceJson::number(const Json& value, std::string_view what) {
    if (!value.is_number())
        wrongKind(value, what, "a number");
    return value.get<double>();
}

bool SourceJson::boolean(const Json& value, std::string_view what) {
    if (!value.is_boolean())
        wrongKind(value, what, "true or false");
    return value.get<bool>();
}

namespace {

const Json& required(const Json& obj, std::string_view key) {
    const Json* m = SourceJson::member(obj, key);
    if (!m)
        throw ImportFailure(std::string(key) + ": missing");
    return *m;
}

} // namespace

const Json& SourceJson::objectMember(const Json& obj, std::string_view key) {
    return object(required(obj, key), key);
}

const Json& SourceJson::listMember(const Json& obj, std::string_view key) {
    return list(required(obj, key), key);
}

const std::string& SourceJson::textMember(const Json& obj, std::string_view key) {
    return text(required(obj, key), key);
}

JsonValue SourceJson::copy(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return JsonValue();
    case Json::value_t::boolean:
        return JsonValue(value.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return JsonValue(value.get<double>());
    case Json::value_t::string:
        return JsonValue(value.get<std::string>());
    case Json::value_t::array: {
        JsonArray out;
        out.reserve(value.size());
        for (const auto& e : value)
            out.push_back(copy(e));
        return JsonValue(std::move(out));
    }
    case Json::value_t::object: {
        JsonObject out;
        for (const auto& [k, v] : value.items())
            out[k] = copy(v);
        return JsonValue(std::move(out));
    }
    case Json::value_t::binary:
        break;
    }
    return JsonValue();
}

JsonValue SourceJson::copyMember(const Json& obj, std::string_view key) {
    const Json* m = rawMember(obj, key);
    return m ? copy(*m) : JsonValue();
}

const char* SourceJson::kindName(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return "true or false";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return "a number";
    case Json::value_t::string:
        return "a text";
    case Json::value_t::array:
        return "a list";
    case Json::value_t::object:
        return "an object";
    default:
        return "something else";
    }
}

} // namespace Ovelin
