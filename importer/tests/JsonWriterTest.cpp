#include <gtest/gtest.h>

#include "framework/JsonWriter.h"

using namespace Ovelin;

namespace {

TEST(JsonWriterTest, EscapesTexts) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", R"("plain")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\n\r\t", R"("\n\r\t")"},
        {std::string("\x01\x1f\x00", 3), R"("\u0001\u001f\u0000")"},
        {"<a href=\"x\">&amp;</a>", R"("\u003ca href=\"x\"\u003e\u0026amp;\u003c/a\u003e")"},
        {"\xE2\x80\xA8|\xE2\x80\xA9", R"("\u2028|\u2029")"},
        {"caf\xC3\xA9 \xF0\x9F\x94\x91", "\"caf\xC3\xA9 \xF0\x9F\x94\x91\""}, // non-ASCII as bytes
        {"a\xFF"
         "b",
         R"("a\ufffdb")"},                           // stray byte
        {"\xC3", R"("\ufffd")"},                     // truncated sequence
        {"\xC0\xAF", R"("\ufffd\ufffd")"},           // overlong form
        {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"}, // surrogate
        {"\x7F", "\"\x7F\""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(JsonWriter::write(JsonValue(in)), out) << in;
}

TEST(JsonWriterTest, SortsMembersByteWiseAndKeepsOrderedObjects) {
    JsonObject o;
    o["items"] = JsonValue::array();
    o["error"] = false;
    o["B"] = 1;
    o["a"] = nullptr;
    o["\xC3\xA9"] = "e";
    o["folders"] = JsonArray{JsonValue(-5), JsonValue(true), JsonValue(std::int64_t(9007199254740993))};
    EXPECT_EQ(JsonWriter::write(JsonValue(o)),
              "{\"B\":1,\"a\":null,\"error\":false,\"folders\":[-5,true,9007199254740993],\"items\":[],"
              "\"\xC3\xA9\":\"e\"}");

    JsonOrderedObject details;
    details.members.emplace_back("Op", "open");
    details.members.emplace_back("Err", 2);
    EXPECT_EQ(JsonWriter::write(JsonValue(details)), R"({"Op":"open","Err":2})");
}

TEST(JsonWriterTest, NumbersAndIndentedForm) {
    EXPECT_EQ(JsonWriter::write(JsonValue(1.5)), "1.5");
    EXPECT_EQ(JsonWriter::write(JsonValue(1e21)), "1e+21");
    EXPECT_EQ(JsonWriter::write(JsonValue(1e-7)), "1e-7");
    EXPECT_EQ(JsonWriter::write(JsonValue(100.0)), "100");

    JsonObject o;
    o["b"] = "2";
    o["a"] = JsonArray{JsonValue(1)};
    EXPECT_EQ(JsonWriter::writeIndented(JsonValue(o), "\t", "  "),
              "{\n\t  \"a\": [\n\t    1\n\t  ],\n\t  \"b\": \"2\"\n\t}");
    EXPECT_EQ(JsonWriter::writeIndented(JsonValue::object(), "\t", "  "), "{}");
}

} // namespace
