#include "utils/PlatformUtils.h"

#include "foundation/Logger.h"
#include "support/RecordingPlatformServices.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Ovelin;
using Ovelin::Testing::RecordingPlatformServices;

namespace {

std::vector<std::string> logLines;
void captureLine(const char* line) {
    logLines.emplace_back(line);
}

TEST(PlatformUtilsTest, ForwardsToTheInstalledServices) {
    RecordingPlatformServices host;
    EXPECT_EQ(PlatformUtils::translate("Passkey"), "Clé d'accès");
    EXPECT_EQ(PlatformUtils::capitalizeFirstLetter("example"), "^example");

    PlatformUtils::readSecureValue("db-key");
    PlatformUtils::deleteSecureValue("old-key");
    PlatformUtils::startTimer("k", 5);
    EXPECT_EQ(host.takeRequests(), (std::vector<std::string>{"read db-key", "delete old-key", "timer k 5"}));

    EXPECT_EQ(PlatformUtils::getUserPreference("MP_REMINDER_STAGE"), "");
    PlatformUtils::setUserPreference("MP_REMINDER_STAGE", "1");
    EXPECT_EQ(PlatformUtils::getUserPreference("MP_REMINDER_STAGE"), "1");

    // The character classes ask for counts; any unit at all makes the answer true.
    EXPECT_TRUE(PlatformUtils::hasLowercase("l"));
    EXPECT_FALSE(PlatformUtils::hasLowercase("abc"));
    EXPECT_TRUE(PlatformUtils::hasUppercase("xUx"));
    EXPECT_TRUE(PlatformUtils::hasSymbol("$"));
    EXPECT_FALSE(PlatformUtils::hasSymbol("a-b"));
}

TEST(PlatformUtilsTest, HostOrDomainIsTrimmedBothWaysAndEmptyNeverAsks) {
    RecordingPlatformServices host;
    EXPECT_EQ(PlatformUtils::getHostOrDomain("", true), "");
    EXPECT_TRUE(host.takeRequests().empty());

    EXPECT_EQ(PlatformUtils::getHostOrDomain("  https://a.example.com/x \n", true), "answer.example");
    EXPECT_EQ(PlatformUtils::getHostOrDomain("https://a.example.com/x", false), "answer.example");
    EXPECT_EQ(host.takeRequests(), (std::vector<std::string>{"address [https://a.example.com/x] host",
                                                             "address [https://a.example.com/x] domain"}));
}

TEST(PlatformUtilsTest, KeychainWritesLogNeverTheValue) {
    RecordingPlatformServices host;
    logLines.clear();
    Logger::setLevel(LogLevel::Debug);
    Logger::setLogSink(&captureLine);
    PlatformUtils::setSecureValue("db-key", "hunter2-secret");
    Logger::setLogSink(nullptr);
    Logger::setLevel(LogLevel::Verbose);

    EXPECT_EQ(host.takeRequests(), std::vector<std::string>{"write db-key=hunter2-secret"});
    ASSERT_FALSE(logLines.empty());
    EXPECT_TRUE(std::any_of(logLines.begin(), logLines.end(), [](const std::string& l) {
        return l.find("saving value in keychain") != std::string::npos;
    }));
    for (const auto& line : logLines) {
        EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
    }
}

TEST(PlatformUtilsTest, WithoutServicesAnswersStayUsable) {
    ASSERT_EQ(PlatformUtils::services(), nullptr);
    EXPECT_EQ(PlatformUtils::translate("My Drive"), "My Drive");
    EXPECT_EQ(PlatformUtils::capitalizeFirstLetter("example"), "Example");
    EXPECT_EQ(PlatformUtils::capitalizeFirstLetter("42nd"), "42nd");
    EXPECT_EQ(PlatformUtils::capitalizeFirstLetter(""), "");
    EXPECT_EQ(PlatformUtils::getUserPreference("anything"), "");
    EXPECT_EQ(PlatformUtils::getHostOrDomain("https://example.com", true), "");
    EXPECT_TRUE(PlatformUtils::hasLowercase("aB1"));
    EXPECT_FALSE(PlatformUtils::hasLowercase("AB1"));
    EXPECT_TRUE(PlatformUtils::hasUppercase("aB1"));
    EXPECT_TRUE(PlatformUtils::hasSymbol("a-b"));
    EXPECT_TRUE(PlatformUtils::hasSymbol("a_b"));
    EXPECT_FALSE(PlatformUtils::hasSymbol("abc123"));
    EXPECT_FALSE(PlatformUtils::hasSymbol("a b"));
    // Requests that need the host are dropped, not crashed on.
    PlatformUtils::readSecureValue("k");
    PlatformUtils::setUserPreference("k", "v");
    PlatformUtils::startTimer("k", 0);
}

} // namespace
