#include "framework/JsonWriter.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "framework/Utf8.h"

namespace Ovelin {

namespace {

void writeDouble(double d, std::string& out) {
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    char buf[64];
    double a = std::fabs(d);
    // Plain decimal notation for ordinary magnitudes, exponent form for very large or small ones.
    bool plain = a == 0 || (a >= 1e-6 && a < 1e21);
    auto res = plain ? std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed)
                     : std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string s(buf, res.ptr);
    if (!plain) {
        // "1e-07" reads better as "1e-7".
        auto e = s.find('e');
        if (e != std::string::npos && e + 2 < s.size() && s[e + 2] == '0' && s.size() - e == 4)
            s.erase(e + 2, 1);
    }
    out += s;
}

void writeValue(const JsonValue& v, std::string& out, std::string_view prefix, std::string_view indent,
                int depth, bool pretty);

void newline(std::string& out, std::string_view prefix, std::string_view indent, int depth) {
    out += '\n';
    out += prefix;
    for (int i = 0; i < depth; ++i)
        out += indent;
}

template <class Members>
void writeMembers(const Members& members, std::string& out, std::string_view prefix, std::string_view indent,
                  int depth, bool pretty) {
    out += '{';
    bool first = true;
    for (const auto& [key, value] : members) {
        if (!first)
            out += ',';
        first = false;
        if (pretty)
            newline(out, prefix, indent, depth + 1);
        JsonWriter::writeString(key, out);
        out += ':';
        if (pretty)
            out += ' ';
        writeValue(value, out, prefix, indent, depth + 1, pretty);
    }
    if (pretty && !first)
        newline(out, prefix, indent, depth);
    out += '}';
}

void writeValue(const JsonValue& v, std::string& out, std::string_view prefix, std::string_view indent,
                int depth, bool pretty) {
    switch (v.kind()) {
    case JsonValue::Kind::Null:
        out += "null";
        break;
    case JsonValue::Kind::Bool:
        out += v.asBool() ? "true" : "false";
        break;
    case JsonValue::Kind::Int: {
        char buf[24];
        auto res = std::to_chars(buf, buf + sizeof buf, v.asInt());
        out.append(buf, res.ptr);
        break;
    }
    case JsonValue::Kind::Double:
        writeDouble(v.asDouble(), out);
        break;
    case JsonValue::Kind::String:
        JsonWriter::writeString(v.asString(), out);
        break;
    case JsonValue::Kind::Array: {
        out += '[';
        bool first = true;
        for (const auto& e : v.asArray()) {
            if (!first)
                out += ',';
            first = false;
            if (pretty)
                newline(out, prefix, indent, depth + 1);
            writeValue(e, out, prefix, indent, depth + 1, pretty);
        }
        if (pretty && !first)
            newline(out, prefix, indent, depth);
        out += ']';
        break;
    }
    case JsonValue::Kind::Object:
        writeMembers(v.asObject(), out, prefix, indent, depth, pretty);
        break;
    case JsonValue::Kind::OrderedObject:
        writeMembers(v.asOrderedObject().members, out, prefix, indent, depth, pretty);
        break;
    case JsonValue::Kind::Raw:
        out += v.asRaw().text;
        break;
    }
}

} // namespace

std::string JsonWriter::write(const JsonValue& value) {
    std::string out;
    write(value, out);
    return out;
}

void JsonWriter::write(const JsonValue& value, std::string& out) {
    writeValue(value, out, {}, {}, 0, false);
}

std::string JsonWriter::writeIndented(const JsonValue& value, std::string_view prefix,
                                      std::string_view indent) {
    std::string out;
    writeValue(value, out, prefix, indent, 0, true);
    return out;
}

void JsonWriter::writeString(std::string_view s, std::string& out) {
    static const char hex[] = "0123456789abcdef";
    out.reserve(out.size() + s.size() + 2);
    out += '"';
    std::size_t i = 0;
    std::size_t plainStart = 0;
    auto flush = [&](std::size_t end) { out.append(s.data() + plainStart, end - plainStart); };
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if (c >= 0x20 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&') {
                ++i;
                continue;
            }
            flush(i);
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            }
            ++i;
            plainStart = i;
            continue;
        }
        auto [cp, size] = Utf8::decode(s, i);
        if (cp == Utf8::kInvalid) {
            flush(i);
            out += "\\ufffd";
            i += 1;
            plainStart = i;
            continue;
        }
        if (cp == 0x2028 || cp == 0x2029) {
            flush(i);
            out += cp == 0x2028 ? "\\u2028" : "\\u2029";
            i += size;
            plainStart = i;
            continue;
        }
        i += size;
    }
    flush(i);
    out += '"';
}

} // namespace Ovelin
