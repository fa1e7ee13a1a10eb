#include "security/Base64.h"
#include "security/JsonUtils.h"

#include "foundation/Logger.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace Ovelin;
using SecureMemory::ByteArray;

namespace {

std::vector<std::string>* g_lines = nullptr;
void captureLine(const char* line) {
    if (g_lines)
        g_lines->push_back(line);
}

TEST(Base64, StandardAndUrlVariants) {
    struct Case {
        std::string bytes;
        std::string standard;
        std::string url;
    } cases[] = {
        {"abc", "YWJj", "YWJj"},     {"ab", "YWI=", "YWI"}, {"a", "YQ==", "YQ"}, {"", "", ""},
        {"\xFB\xFF", "+/8=", "-_8"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.standard, Base64::encode(c.bytes.data(), c.bytes.size()));
        const std::vector<std::uint8_t> raw(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(c.url, Base64::encodeUrl(raw));
        EXPECT_EQ(raw, Base64::decodeUrl(c.url));
        if (!c.bytes.empty()) {
            auto decoded = ByteArray::fromBase64(c.standard);
            ASSERT_TRUE(decoded) << c.standard;
            EXPECT_EQ(c.bytes, decoded->toString());
        }
    }
    EXPECT_EQ(std::vector<std::uint8_t>{0}, Base64::decodeUrl("AA"));
    EXPECT_THROW(Base64::decodeUrl("Y!Jj"), std::runtime_error);
    EXPECT_EQ(nlohmann::json({{"a", 1}}),
              Base64::decodeUrlJson(Base64::encodeUrl({'{', '"', 'a', '"', ':', '1', '}'})));
}

TEST(Base64, BufferFormsCheckRoom) {
    unsigned char out[3];
    EXPECT_FALSE(Base64::decodeInto("YWJj", 4, out, 2)) << "one byte short of the expected length";
    EXPECT_TRUE(Base64::decodeInto("YWJj", 4, out, 3));
    EXPECT_TRUE(Base64::decodeInto("", 0, out, 0));
    char text[4];
    EXPECT_FALSE(Base64::encodeInto("abc", 3, text, 3));
    EXPECT_TRUE(Base64::encodeInto("abc", 3, text, 4));
    EXPECT_EQ("YWJj", std::string(text, 4));
}

TEST(Base64, EmptyOrDamagedTextGivesNullNotException) {
    EXPECT_EQ(nullptr, ByteArray::fromBase64(""));
    EXPECT_EQ(nullptr, ByteArray::fromBase64("===="));
    EXPECT_EQ(nullptr, ByteArray::fromBase64("YW*j"));
    EXPECT_EQ(nullptr, Base64::decodeSecureUrl(SecureMemory::makeSecureString("Y")));
    EXPECT_EQ(nullptr, Base64::decodeSecureUrl(nullptr));
}

TEST(Base64, SecureUrlForms) {
    auto url = Base64::toUrlAlphabet(SecureMemory::makeSecureString("YWI="));
    ASSERT_EQ(4u, url->size());
    EXPECT_EQ('\0', (*url)[3]);
    EXPECT_STREQ("YWI", url->c_str());
    EXPECT_EQ("+/8=", *Base64::fromUrlAlphabet(SecureMemory::makeSecureString("-_8=")));

    auto encoded = Base64::encodeSecureUrl(SecureMemory::makeSecureString("\xFB\xFF"));
    EXPECT_STREQ("-_8", encoded->c_str());
    auto decoded = Base64::decodeSecureUrl(SecureMemory::makeSecureString("YWIAY2Q")); // "ab\0cd"
    ASSERT_TRUE(decoded);
    EXPECT_EQ("ab", *decoded);
}

TEST(Hex, ByteArrayConversions) {
    const unsigned char bytes[] = {0x00, 0xFF};
    ByteArray b(bytes, 2, false);
    EXPECT_EQ("00ff", ByteArray::toHex(&b));
    EXPECT_EQ("00ff", *ByteArray::toSecureHex(&b));
    EXPECT_EQ(nullptr, ByteArray::toSecureHex(nullptr));
    auto terminated = SecureMemory::toHexSecureString(&b);
    ASSERT_EQ(5u, terminated->size());
    EXPECT_EQ('\0', terminated->back());

    struct Case {
        const char* text;
        std::string bytes;
    } cases[] = {{"0a-1B", "\x0a\x1b"}, {"0a-1", "\x0a"}, {"0-a1", ""}, {"zz", ""}};
    for (const Case& c : cases) {
        auto out = ByteArray::fromHex(c.text, std::strlen(c.text), true);
        ASSERT_TRUE(out);
        EXPECT_EQ(c.bytes, out->toString()) << c.text;
    }
}

TEST(JsonUtils, ParsingNeverThrowsAndLogsOnlyWhatIsSafe) {
    std::vector<std::string> lines;
    g_lines = &lines;
    Logger::setLogSink(captureLine);
    Logger::setLevel(LogLevel::Debug);

    auto [bad, ok] = JsonUtils::parseJson("{");
    EXPECT_FALSE(ok);
    EXPECT_TRUE(bad.is_null());
    EXPECT_EQ(2u, lines.size());
    auto [arr, ok2] = JsonUtils::parseJson("[1,2]");
    EXPECT_TRUE(ok2);
    EXPECT_EQ(nlohmann::json({1, 2}), arr);

    lines.clear();
    auto [secret, ok3] = JsonUtils::parseSecureJson(*SecureMemory::makeSecureString("{\"pw\":\"hunter2"));
    EXPECT_FALSE(ok3);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(std::string::npos, lines[0].find("hunter2")) << "a secret text is never logged";

    Logger::setLogSink(nullptr);
    g_lines = nullptr;
}

TEST(JsonUtils, ConversionsAndCaseInsensitiveKeys) {
    const nlohmann::json plain = {{"b", "\xC3\xA9"}, {"a", {1, 2}}, {"n", nullptr}};
    const secure_json secure = JsonUtils::toSecureJson(plain);
    EXPECT_EQ("\xC3\xA9", secure["b"].get<secure_string>());
    EXPECT_EQ(plain, JsonUtils::toPlainJson(secure));
    EXPECT_THROW(JsonUtils::toSecureJson(nlohmann::json("\xFF")), nlohmann::json::exception);

    EXPECT_TRUE(JsonUtils::hasKeyIgnoringCase({{"Name", 1}}, "name"));
    EXPECT_TRUE(JsonUtils::hasKeyIgnoringCase(nlohmann::json::array({7}), "0"));
    EXPECT_FALSE(JsonUtils::hasKeyIgnoringCase(nlohmann::json(), ""));
    EXPECT_FALSE(JsonUtils::hasKeyIgnoringCase({{"Name", 1}}, "names"));
}

TEST(RotateLetters, ShiftsLettersAndBlanksTheRest) {
    EXPECT_EQ(std::string("Bc\0\0", 4), rotateLetters("Ab-1", 4, 1));
    EXPECT_EQ(std::string("Za", 2), rotateLetters("Ab", 2, -1));
}

} // namespace
