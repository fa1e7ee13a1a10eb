#include "foundation/Logger.h"
#include "support/CommandHarness.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace Ovelin {
namespace {

using testing::CommandHarness;

std::vector<std::string> g_lines;
void collect(const char* line) {
    g_lines.emplace_back(line);
}

class UtilsProcessorTest : public ::testing::Test {
protected:
    CommandHarness h;
    void SetUp() override {
        g_lines.clear();
        Logger::setLogSink(&collect);
    }
    void TearDown() override {
        Logger::setLogSink(nullptr);
        Logger::setLevel(LogLevel::Error);
    }
};

TEST_F(UtilsProcessorTest, AnswersInEveryStateWithExactActionNames) {
    const std::regex uuidShape("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
    std::string previous;
    for (int state = 0; state < 7; ++state) {
        h.core().setAppState(static_cast<AppState>(state));
        const nlohmann::json reply = h.send("utils", "generate_uuid");
        ASSERT_EQ(reply.size(), 1u) << reply.dump();
        const std::string uuid = reply["uuid"].get<std::string>();
        EXPECT_TRUE(std::regex_match(uuid, uuidShape)) << uuid;
        EXPECT_NE(uuid, previous);
        previous = uuid;
        EXPECT_EQ(
            h.send("utils", "Generate_UUID"),
            (nlohmann::json{{"error", "Unknown Utils type command"}, {"error_code", 0}, {"success", false}}));
    }
}

TEST_F(UtilsProcessorTest, TotpCodesComeWithTheirPeriod) {
    const nlohmann::json code = h.send("utils", "generate_totp", {{"key", "JBSWY3DPEHPK3PXP"}});
    EXPECT_EQ(code["success"], true);
    EXPECT_EQ(code["value"].get<std::string>().size(), 6u);
    EXPECT_EQ(code["period"], 30);
    const nlohmann::json uri = h.send(
        "utils", "generate_totp", {{"key", "otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&digits=8&period=60"}});
    EXPECT_EQ(uri["value"].get<std::string>().size(), 8u);
    EXPECT_EQ(uri["period"], 60);
    const nlohmann::json none = h.send("utils", "generate_totp");
    EXPECT_EQ(none["success"], false);
    EXPECT_EQ(none["value"], "");
    EXPECT_FALSE(none.contains("error"));
}

TEST_F(UtilsProcessorTest, LoggingWritesOneInfoLineOnlyWhenAskedAndAllowed) {
    const struct {
        int level;
        nlohmann::json data;
        const char* expectedScope; // null: nothing written
    } cases[] = {
        {LogLevel::Info, {{"message", "clicked save"}, {"scope", "ItemEditor"}}, "ItemEditor"},
        {LogLevel::Debug, {{"message", "clicked save"}}, "Unknown Scope"},
        {LogLevel::Info, {{"message", ""}, {"scope", "ItemEditor"}}, nullptr},
        {LogLevel::Warning, {{"message", "clicked save"}, {"scope", "ItemEditor"}}, nullptr},
        {LogLevel::Error, {{"message", "clicked save"}}, nullptr},
    };
    for (const auto& c : cases) {
        g_lines.clear();
        Logger::setLevel(c.level);
        EXPECT_EQ(h.send("utils", "type_utils_action_logging", c.data), (nlohmann::json{{"success", true}}));
        std::vector<std::string> matching;
        for (const std::string& line : g_lines) {
            if (line.find("clicked save") != std::string::npos)
                matching.push_back(line);
        }
        if (!c.expectedScope) {
            EXPECT_TRUE(matching.empty()) << c.data.dump();
        } else {
            ASSERT_EQ(matching.size(), 1u) << c.data.dump();
            EXPECT_NE(matching[0].find(c.expectedScope), std::string::npos) << matching[0];
        }
    }
}

} // namespace
} // namespace Ovelin
