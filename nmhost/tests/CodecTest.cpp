// How the host reads a request's JSON and writes its reply's JSON.
#include "nmhost/src/Request.h"
#include "nmhost/src/Response.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

namespace Ovelin::NmHost {
namespace {

constexpr const char* kFffd = "\xEF\xBF\xBD";

struct DecodeCase {
    const char* name;
    std::string text;
    std::string command; // expected when the text is a request
};

void PrintTo(const DecodeCase& row, std::ostream* out) {
    *out << row.name;
}

std::string caseName(const char* name) {
    std::string out;
    for (const char* c = name; *c; ++c)
        out += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return out;
}

class NmHostRequestTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(NmHostRequestTest, DecodeToTheirCommand) {
    const DecodedRequest decoded = RequestDecoder::decode(GetParam().text);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.request.Command, GetParam().command);
}

INSTANTIATE_TEST_SUITE_P(
    Decoding, NmHostRequestTest,
    ::testing::Values(
        DecodeCase{"exact key", R"({"command":"get_extension_server_port"})", "get_extension_server_port"},
        DecodeCase{"blanks everywhere", " \t\r\n{ \"command\" : \"x\" }\n ", "x"},
        DecodeCase{"key in other letter case", R"({"Command":"x"})", "x"},
        DecodeCase{"exact key wins when first", R"({"command":"a","COMMAND":"b"})", "a"},
        DecodeCase{"exact key wins when last", R"({"COMMAND":"b","command":"a"})", "a"},
        DecodeCase{"later key of the same spelling wins", R"({"command":"a","command":"b"})", "b"},
        DecodeCase{"other and nested keys ignored",
                   R"({"x":{"command":"no"},"command":"yes","y":[1,2.5e300,{"z":null}],"w":true})", "yes"},
        DecodeCase{"null asks for nothing", "null", ""}, DecodeCase{"empty object", "{}", ""},
        DecodeCase{"null command", R"({"command":null})", ""},
        DecodeCase{"escapes", R"({"command":"\u0041\n\"\\\/\u00e9"})", "A\n\"\\/\xC3\xA9"},
        DecodeCase{"escaped key", R"({"\u0063ommand":"x"})", "x"},
        DecodeCase{"surrogate pair", R"({"command":"\ud83d\ude00"})", "\xF0\x9F\x98\x80"},
        DecodeCase{"lone high surrogate", R"({"command":"\ud800x"})", std::string(kFffd) + "x"},
        DecodeCase{"lone low surrogate", R"({"command":"\uDC00"})", kFffd},
        DecodeCase{"high surrogate before a pair", R"({"command":"\ud800\ud83d\ude00"})",
                   std::string(kFffd) + "\xF0\x9F\x98\x80"},
        DecodeCase{"malformed bytes", "{\"command\":\"a\xff\xc3\"}", std::string("a") + kFffd + kFffd},
        DecodeCase{"cut-off sequence", "{\"command\":\"\xe2\x82z\"}", std::string(kFffd) + kFffd + "z"},
        DecodeCase{"surrogate written as bytes", "{\"command\":\"\xed\xa0\x80\"}",
                   std::string(kFffd) + kFffd + kFffd},
        DecodeCase{"overlong slash", "{\"command\":\"\xc0\xaf\"}", std::string(kFffd) + kFffd},
        DecodeCase{"escaped quote before a malformed byte", "{\"command\":\"\\\"\xff\"}",
                   std::string("\"") + kFffd},
        DecodeCase{"moderately deep neighbour",
                   "{\"a\":" + std::string(1000, '[') + std::string(1000, ']') + ",\"command\":\"x\"}", "x"}),
    [](const auto& info) { return caseName(info.param.name); });

class NmHostNonRequestTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(NmHostNonRequestTest, AreRefusedWithOneLineReason) {
    const DecodedRequest decoded = RequestDecoder::decode(GetParam().text);
    EXPECT_FALSE(decoded.ok) << "command: " << decoded.request.Command;
    EXPECT_FALSE(decoded.error.empty());
    EXPECT_EQ(decoded.error.find('\n'), std::string::npos) << decoded.error;
    EXPECT_LT(decoded.error.size(), 300u) << decoded.error;
}

INSTANTIATE_TEST_SUITE_P(
    Decoding, NmHostNonRequestTest,
    ::testing::Values(DecodeCase{"empty", "", ""}, DecodeCase{"only blanks", "  \n", ""},
                      DecodeCase{"array", R"([{"command":"x"}])", ""},
                      DecodeCase{"text", R"("get_extension_server_port")", ""},
                      DecodeCase{"number", "42", ""}, DecodeCase{"boolean", "true", ""},
                      DecodeCase{"number command", R"({"command":5})", ""},
                      DecodeCase{"boolean command", R"({"command":true})", ""},
                      DecodeCase{"object command", R"({"command":{}})", ""},
                      DecodeCase{"array command", R"({"command":["x"]})", ""},
                      DecodeCase{"wrong type beside a good key", R"({"Command":5,"command":"x"})", ""},
                      DecodeCase{"trailing brace", R"({"command":"x"}})", ""},
                      DecodeCase{"two documents", R"({"command":"x"} {})", ""},
                      DecodeCase{"byte order mark", "\xEF\xBB\xBF{\"command\":\"x\"}", ""},
                      DecodeCase{"malformed byte outside text", "{\"command\":\"x\"}\xff", ""},
                      DecodeCase{"control character in text", "{\"command\":\"a\x01\"}", ""},
                      DecodeCase{"single quotes", "{'command':'x'}", ""},
                      DecodeCase{"trailing comma", R"({"command":"x",})", ""},
                      DecodeCase{"comment", "{\"command\":\"x\"} // why", ""},
                      DecodeCase{"bad escape", R"({"command":"\q"})", ""},
                      DecodeCase{"short unicode escape", R"({"command":"\u12"})", ""},
                      DecodeCase{"long bad literal", "{\"command\":" + std::string(100000, 'n') + "}", ""},
                      DecodeCase{"unterminated long text", "{\"command\":\"" + std::string(100000, 'x'), ""},
                      DecodeCase{"nesting without end", "{\"a\":" + std::string(200000, '['), ""},
                      DecodeCase{"very deep neighbour",
                                 "{\"a\":" + std::string(200000, '[') + std::string(200000, ']') + "}", ""}),
    [](const auto& info) { return caseName(info.param.name); });

struct EncodeCase {
    const char* name;
    Response response;
    std::string json;
};

void PrintTo(const EncodeCase& row, std::ostream* out) {
    *out << row.name;
}

class NmHostReplyTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(NmHostReplyTest, AreWrittenExactly) {
    const std::string json = GetParam().response.toJson();
    EXPECT_EQ(json, GetParam().json);

    // Whatever is escaped, a JSON reader gets the same values back.
    const auto parsed = nlohmann::json::parse(json, nullptr, true, false);
    EXPECT_EQ(parsed.at("success").get<bool>(), GetParam().response.Success);
    EXPECT_EQ(parsed.value("port", std::int64_t{0}), GetParam().response.Port);
    const std::string& message = GetParam().response.Message;
    if (message.find('\xff') == std::string::npos) {
        EXPECT_EQ(parsed.value("message", std::string()), message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Encoding, NmHostReplyTest,
    ::testing::Values(
        EncodeCase{
            "port found",
            {true, 10391, "Ovelin browser extension port retrieved successfully."},
            R"({"success":true,"port":10391,"message":"Ovelin browser extension port retrieved successfully."})"},
        EncodeCase{"port zero is left out",
                   {true, 0, "Ovelin browser extension port retrieved successfully."},
                   R"({"success":true,"message":"Ovelin browser extension port retrieved successfully."})"},
        EncodeCase{
            "failure",
            {false, -1, "Failed to retrieve Ovelin browser extension port."},
            R"({"success":false,"port":-1,"message":"Failed to retrieve Ovelin browser extension port."})"},
        EncodeCase{"largest port, no message",
                   {true, std::numeric_limits<std::int64_t>::max(), ""},
                   R"({"success":true,"port":9223372036854775807})"},
        EncodeCase{"nothing but the flag", {false, 0, ""}, R"({"success":false})"},
        EncodeCase{"markup and quotes",
                   {false, -1, "Unknown command: <b>&\"x\"\\/"},
                   R"({"success":false,"port":-1,"message":"Unknown command: \u003cb\u003e\u0026\"x\"\\/"})"},
        EncodeCase{
            "control characters",
            {false, -1, std::string("\b\f\n\r\t\x01\x1f\x7f") + '\0'},
            "{\"success\":false,\"port\":-1,\"message\":\"\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\\u0000\"}"},
        EncodeCase{"other scripts as they are",
                   {false, -1, "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"},
                   "{\"success\":false,\"port\":-1,\"message\":\"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\"}"},
        EncodeCase{"line and paragraph separators",
                   {false, -1,
                    "a\xE2\x80\xA8"
                    "b\xE2\x80\xA9"},
                   R"({"success":false,"port":-1,"message":"a\u2028b\u2029"})"},
        EncodeCase{"malformed bytes",
                   {false, -1,
                    "a\xff"
                    "b\xc3"},
                   R"({"success":false,"port":-1,"message":"a\ufffdb\ufffd"})"}),
    [](const auto& info) { return caseName(info.param.name); });

} // namespace
} // namespace Ovelin::NmHost
