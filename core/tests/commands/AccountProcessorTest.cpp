#include "commands/AccountProcessor.h"
#include "foundation/CommandException.h"
#include "security/SecureSettings.h"
#include "support/CommandHarness.h"

#include <gtest/gtest.h>

namespace Ovelin {
namespace {

using testing::CommandHarness;

class AccountProcessorTest : public ::testing::Test {
protected:
    CommandHarness h;
    bool signedIn = false;
    nlohmann::json serverAnswer = {{"success", true}};
    std::vector<std::string> calls;

    void SetUp() override {
        h.core().setAppState(AppState::OPEN_UNLOCKED);
        AccountProcessor::Client client;
        client.isSignedIn = [this] { return signedIn; };
        auto record = [this](const char* name) {
            return [this, name](const nlohmann::json&) {
                calls.push_back(name);
                return serverAnswer;
            };
        };
        client.signIn = record("sign_in");
        client.removeAccount = record("remove_account");
        client.hubConnectionState = record("hub");
        client.updateUserPreferences = record("preferences");
        client.getAccountDetails = [](const nlohmann::json&) -> nlohmann::json {
            throw CommandException("Session expired", -401, 2, nlohmann::json::object());
        };
        AccountProcessor::installClient(client);
    }
    void TearDown() override { AccountProcessor::resetClient(); }

    std::string setting(const char* key) { return SecureSettings::instance().getValueForKey(key, "<none>"); }
};

TEST_F(AccountProcessorTest, SignedOutOnlySignInActionsReachTheServer) {
    EXPECT_EQ(h.send("account", "sign_in", {{"email", "a@b.c"}}), serverAnswer);
    for (const char* action :
         {"remove_account", "get_hub_connection_state", "update_user_preferences", "unknown"})
        EXPECT_EQ(h.send("account", action), (nlohmann::json{{"success", false}})) << action;
    EXPECT_EQ(calls, std::vector<std::string>{"sign_in"});

    signedIn = true;
    EXPECT_EQ(h.send("account", "remove_account"), serverAnswer);
    EXPECT_EQ(h.send("account", "unknown")["success"], false);
    EXPECT_TRUE(h.send("account", "unknown").contains("error"));
    const nlohmann::json expired = h.send("account", "get_account_details");
    EXPECT_EQ(expired["error_code"], -401);
    EXPECT_EQ(expired["server_type"], 2);
}

TEST_F(AccountProcessorTest, PreferencesFollowTheUsersAnalyticsChoice) {
    signedIn = true;
    const struct {
        nlohmann::json value;
        const char* stored;
    } cases[] = {
        {true, "0"}, {"true", "0"}, {false, "1"}, {"false", "1"}, {0, "1"}, {"yes", "1"},
    };
    for (const auto& c : cases) {
        SecureSettings::instance().removeValueForKey(AccountProcessor::kAnalyticsDisabledKey);
        h.send("account", "update_user_preferences", {{"share_technical_data", c.value}});
        EXPECT_EQ(setting(AccountProcessor::kAnalyticsDisabledKey), c.stored) << c.value.dump();
        EXPECT_NE(setting(AccountProcessor::kAnalyticsDisabledTimeKey), "<none>");
    }
    SecureSettings::instance().removeValueForKey(AccountProcessor::kAnalyticsDisabledKey);
    h.send("account", "update_user_preferences", {{"share_technical_data", nullptr}});
    EXPECT_EQ(setting(AccountProcessor::kAnalyticsDisabledKey), "<none>");

    // A refused update stays marked as not confirmed, and the local choice still applies.
    serverAnswer = {{"success", false}};
    h.send("account", "update_user_preferences", {{"share_technical_data", true}, {"theme", "dark"}});
    EXPECT_EQ(setting(AccountProcessor::kPendingPreferencesKey),
              R"({"share_technical_data":true,"theme":"dark"})");
    EXPECT_EQ(setting(AccountProcessor::kAnalyticsDisabledKey), "0");
    serverAnswer = {{"success", true}};
    h.send("account", "update_user_preferences", {{"theme", "light"}});
    EXPECT_EQ(setting(AccountProcessor::kPendingPreferencesKey), "<none>");
}

} // namespace
} // namespace Ovelin
