#include "recoveryview/RecoveryRequestHandler.h"

#include "support/RecoveryViewTestSupport.h"

#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using namespace Ovelin;
using namespace Ovelin::testing;
using json = nlohmann::json;
using Handler = RecoveryRequestHandler;

template <typename Condition> bool waitUntil(Condition done) {
    for (int i = 0; i < 500 && !done(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return done();
}

const QString kApproved = QStringLiteral(
    "Your recovery request has been approved. Please enter the recovery link shared by your administrator.");
const QString kExpiredLink = QStringLiteral("Recovery link has been expired. Please contact your "
                                            "administrator for further assistance or submit a new request.");

class RecoveryRequestHandlerTest : public ::testing::Test {
protected:
    FakeApplication app;
    Handler handler;

    void fetchAnswered(const json& results) {
        handler.setRunning(true);
        handler.handleBackgroundThreadResult(
            resultOf({{"success", true}, {"results", results}}, "fetch_my_recovery_requests"));
    }

    QJsonObject vaultPage() {
        return toQJson({{"team_id", "acme"},
                        {"restore_path", "/tmp/restore"},
                        {"vault_meta_json", {{"vault_uuid", "v-1"}, {"name", "Docs"}}}});
    }

    // Redeems a link with the core's two answers played by the test.
    void redeem(const json& linkReply, bool withSecret, const json& openReply, bool loginPage = true) {
        RecoveryViewServices s = RecoveryViewServices::current();
        s.runSecretCommand = [this, linkReply, withSecret](const json& command) {
            linkCommands.push_back(command);
            RecoveryViewServices::SecretReply answer;
            answer.reply = linkReply;
            if (withSecret)
                answer.secret = std::make_unique<secure_string>("00ff");
            return answer;
        };
        s.runCommandWithSecret = [this, openReply](const json& command,
                                                   std::unique_ptr<secure_string>& secret, bool asMaster) {
            openCommands.push_back(command);
            secrets.push_back(secret ? std::string(secret->c_str()) : std::string());
            masterRoutes.push_back(asMaster);
            return openReply;
        };
        RecoveryViewServices::install(s);
        handler.processRecoveryLink("ovelin://reset_password?s=abc", loginPage, false,
                                    loginPage ? QJsonObject() : vaultPage());
        ASSERT_TRUE(waitUntil([this] { return outcomes() > 0; }));
    }

    int outcomes() {
        return linkResults.count() + processingErrors.count() + openErrors.count() + hubDataErrors.count();
    }

    std::vector<json> linkCommands, openCommands;
    std::vector<std::string> secrets;
    std::vector<bool> masterRoutes;
    QSignalSpy linkResults{&handler, &Handler::recoveryLinkResult};
    QSignalSpy processingErrors{&handler, &Handler::errorInProcessingRecoveryLink};
    QSignalSpy openErrors{&handler, &Handler::errorInappOpenorVaultRestoreResult};
    QSignalSpy hubDataErrors{&handler, &Handler::errorInOpenRecoveryWithMessage};
};

TEST_F(RecoveryRequestHandlerTest, TheFirstRequestStatusSetsStateIconAndMessage) {
    struct Case {
        json status;
        Handler::RecoveryRequestState state;
        Handler::RecoveryRequestIcon icon;
        QString messageStart;
    };
    const Case cases[] = {
        {{{"state", "pending"}},
         Handler::RequestState_Pending,
         Handler::RequestIcon_Raised,
         "Your recovery request has been submitted."},
        {{{"state", "initiated"}},
         Handler::RequestState_Pending,
         Handler::RequestIcon_Raised,
         "Your recovery request has been submitted."},
        {{{"state", "link_generated"}, {"is_link_active", true}},
         Handler::RequestState_Approved,
         Handler::RequestIcon_Approved,
         kApproved},
        {{{"state", "link_used"}, {"is_link_active", true}},
         Handler::RequestState_Expired,
         Handler::RequestIcon_Approved,
         kApproved},
        {{{"state", "link_used"}},
         Handler::RequestState_LinkExpired,
         Handler::RequestIcon_Denied,
         kExpiredLink},
        {{{"state", "link_generated"}, {"is_link_active", false}},
         Handler::RequestState_LinkExpired,
         Handler::RequestIcon_Denied,
         kExpiredLink},
        {{{"state", "expired"}},
         Handler::RequestState_LinkExpired,
         Handler::RequestIcon_Denied,
         "Your recovery request has been expired."},
        {{{"state", "link_revoked"}},
         Handler::RequestState_LinkRevoked,
         Handler::RequestIcon_Denied,
         "Your recovery request has been revoked"},
        {{{"state", "declined"}, {"decline_message", "Ask IT"}},
         Handler::RequestState_Declined,
         Handler::RequestIcon_Denied,
         "Your recovery request has been declined by your administrator."},
    };
    for (const Case& c : cases) {
        fetchAnswered(json::array({c.status, {{"state", "pending"}}}));
        EXPECT_EQ(handler.currentRequestState(), c.state) << c.status;
        EXPECT_EQ(handler.messageIcon(), c.icon) << c.status;
        EXPECT_TRUE(handler.message().startsWith(c.messageStart)) << c.status;
        EXPECT_FALSE(handler.running()) << c.status;
    }
    EXPECT_EQ(handler.declinedReason(), "Ask IT");

    // An unknown state changes nothing but running; no request at all keeps it running.
    QSignalSpy states(&handler, &Handler::currentRequestStateChanged);
    fetchAnswered(json::array({{{"state", "archived"}}}));
    EXPECT_EQ(handler.currentRequestState(), Handler::RequestState_Declined);
    EXPECT_FALSE(handler.running());
    fetchAnswered(json::array());
    EXPECT_EQ(handler.currentRequestState(), Handler::RequestState_NotFound);
    EXPECT_TRUE(handler.running());
    EXPECT_EQ(states.count(), 1);
}

TEST_F(RecoveryRequestHandlerTest, FetchAndSubmitSendTheVaultOfTheirPage) {
    handler.fetchCurrentRecoveryRequestStatus(vaultPage(), false);
    EXPECT_TRUE(handler.running());
    EXPECT_EQ(handler.runnningMessage(), "Processing, please wait...");
    ASSERT_TRUE(waitUntil([this] {
        return !handler.running() || handler.currentRequestState() != Handler::RequestState_None;
    }));
    handler.openRecoveryRequestForVault(vaultPage(), "please", false, false, true);
    EXPECT_EQ(handler.runnningMessage(), "Submitting recovery request...");
    QSignalSpy submitted(&handler, &Handler::openRecoveryRequestResult);
    ASSERT_TRUE(waitUntil([&] { return submitted.count() == 1; }));
    EXPECT_FALSE(handler.running());
    handler.openRecoveryRequestForVault(QJsonObject(), "again", true, false, false);
    ASSERT_TRUE(waitUntil([&] { return submitted.count() == 2; }));

    const auto commands = app.takeCommands();
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(
        commands[0],
        (json{{"type", "recovery"},
              {"action", "fetch_my_recovery_requests"},
              {"data",
               {{"vault_uuid", "team-primary"}, {"team_id", "acme"}, {"restore_path", "/tmp/restore"}}}}));
    EXPECT_EQ(commands[1]["data"], (json{{"vault_uuid", "v-1"},
                                         {"team_id", "acme"},
                                         {"restore_path", "/tmp/restore"},
                                         {"message", "please"},
                                         {"force_request", true}}));
    EXPECT_EQ(commands[2]["data"], (json{{"vault_uuid", "team-primary"},
                                         {"team_id", "acme"},
                                         {"message", "again"},
                                         {"force_request", true}}));
}

TEST_F(RecoveryRequestHandlerTest, FailedFetchesAndSubmitsShowTheirError) {
    handler.setMessage("old status");
    handler.setRunning(true);
    handler.handleBackgroundThreadResult(
        resultOf({{"success", false}, {"error_code", -1884}}, "raise_recovery_request"));
    EXPECT_TRUE(handler.authRequiredInRaiseRecovery());
    EXPECT_TRUE(handler.running());
    EXPECT_FALSE(handler.isError());

    handler.handleBackgroundThreadResult(
        resultOf({{"success", false}, {"error_code", 5}, {"server_url", "https://hub.acme.test"}},
                 "fetch_my_recovery_requests"));
    EXPECT_FALSE(handler.authRequiredInRaiseRecovery());
    EXPECT_TRUE(handler.isError());
    EXPECT_EQ(handler.errorMessage(), "Ovelin can’t find the Ovelin Hub at https://hub.acme.test.");
    EXPECT_EQ(handler.message(), "");
    EXPECT_FALSE(handler.running());

    handler.handleBackgroundThreadResult(
        resultOf({{"success", false}, {"error_code", -1795}}, "raise_recovery_request"));
    EXPECT_EQ(handler.errorMessage(), "hub:raise_recovery_request:-1795");

    // A link result: an expired link shows as such; other codes are no screen error.
    handler.handleBackgroundThreadResult(
        resultOf({{"success", false}, {"error_code", -1774}}, "process_recovery_link"));
    EXPECT_EQ(handler.currentRequestState(), Handler::RequestState_LinkExpired);
    EXPECT_EQ(handler.errorMessage(), "");
    handler.handleBackgroundThreadResult(
        resultOf({{"success", false}, {"error_code", -1}}, "process_recovery_link"));
    EXPECT_FALSE(handler.isError());
}

TEST_F(RecoveryRequestHandlerTest, ARedeemedLinkOpensWithTheRecoveredKey) {
    redeem({{"success", true}}, true, {{"success", true}, {"vaults", json::array()}});
    EXPECT_EQ(linkResults.count(), 1);
    EXPECT_TRUE(handler.running()) << "the screen goes on to the new master password";
    ASSERT_EQ(linkCommands.size(), 1u);
    EXPECT_EQ(linkCommands[0],
              (json{{"type", "recovery"},
                    {"action", "process_recovery_link"},
                    {"data", {{"recovery_link", "ovelin://reset_password?s=abc"}, {"team_id", "acme"}}}}));
    ASSERT_EQ(openCommands.size(), 1u);
    EXPECT_EQ(openCommands[0], (json{{"type", "master"},
                                     {"action", "open_derived"},
                                     {"data", {{"team_id", "acme"}, {"is_password_recovery", true}}}}));
    EXPECT_EQ(secrets, std::vector<std::string>{"00ff"});
    EXPECT_EQ(masterRoutes, std::vector<bool>{false});
}

TEST_F(RecoveryRequestHandlerTest, OnAVaultPageTheVaultIsRestoredAsAMasterCommand) {
    redeem({{"success", true}}, true, {{"success", true}}, false);
    ASSERT_EQ(openCommands.size(), 1u);
    EXPECT_EQ(openCommands[0]["action"], "validate_restore_by_derived_key");
    EXPECT_EQ(openCommands[0]["data"]["vault_meta_json"]["vault_uuid"], "v-1");
    EXPECT_EQ(openCommands[0]["data"]["is_password_recovery"], true);
    EXPECT_EQ(masterRoutes, std::vector<bool>{true});
}

TEST_F(RecoveryRequestHandlerTest, LinkFailuresEndInTheirSignals) {
    struct Case {
        json linkReply;
        bool secret;
        json openReply;
        int linkRejected, openFailed, hubMissing;
        QString error;
        Handler::RecoveryRequestState state;
    };
    const Case cases[] = {
        // The core could not redeem the link.
        {{{"success", false}, {"error_code", -1780}},
         false,
         json(),
         1,
         0,
         0,
         "hub:process_recovery_link:-1780",
         Handler::RequestState_None},
        {{{"success", false}, {"error_code", -1774}},
         false,
         json(),
         0,
         0,
         0,
         "",
         Handler::RequestState_LinkExpired},
        // The recovered key did not open the vault.
        {{{"success", true}},
         true,
         {{"success", false}, {"error", "bad key"}},
         0,
         1,
         0,
         "Invalid recovery link. Please enter a valid recovery link to proceed.",
         Handler::RequestState_None},
        {{{"success", true}},
         true,
         {{"success", false}, {"error_code", -1886}},
         0,
         0,
         1,
         "hub:process_recovery_link:-1886",
         Handler::RequestState_None},
        {{{"success", true}},
         true,
         {{"success", false}, {"error_code", 17}},
         0,
         1,
         0,
         "hub:process_recovery_link:17",
         Handler::RequestState_None},
    };
    for (const Case& c : cases) {
        handler.setCurrentRequestState(Handler::RequestState_None);
        linkResults.clear();
        processingErrors.clear();
        openErrors.clear();
        hubDataErrors.clear();
        if (c.linkReply.value("error_code", 0) == -1774) {
            // The expired link emits nothing; wait for running to drop instead.
            RecoveryViewServices s = RecoveryViewServices::current();
            s.runSecretCommand = [reply = c.linkReply](const json&) {
                return RecoveryViewServices::SecretReply{reply, nullptr};
            };
            RecoveryViewServices::install(s);
            handler.processRecoveryLink("x", true, false, QJsonObject());
            ASSERT_TRUE(waitUntil([this] { return !handler.running(); }));
        } else {
            redeem(c.linkReply, c.secret, c.openReply);
        }
        EXPECT_EQ(processingErrors.count(), c.linkRejected) << c.linkReply << c.openReply;
        EXPECT_EQ(openErrors.count(), c.openFailed) << c.openReply;
        EXPECT_EQ(hubDataErrors.count(), c.hubMissing) << c.openReply;
        EXPECT_EQ(handler.errorMessage(), c.error) << c.openReply;
        EXPECT_EQ(handler.currentRequestState(), c.state) << c.linkReply;
        EXPECT_FALSE(handler.running());
    }
}

TEST_F(RecoveryRequestHandlerTest, TheLastChangeTextIsFilledInOnePass) {
    RecoveryViewServices s = RecoveryViewServices::current();
    s.formatDateTime = [](qint64 seconds) { return QStringLiteral("day %2 at %1").arg(seconds); };
    RecoveryViewServices::install(s);
    QSignalSpy texts(&handler, &Handler::lastPasswordChangedInfoResult);
    handler.handleLastPasswordChangedInfoResult(resultOf({{"success", true},
                                                          {"last_password_changed_time", 1700000000},
                                                          {"last_password_changing_device", "laptop"}},
                                                         "get_last_password_changed_meta"));
    handler.handleLastPasswordChangedInfoResult(
        resultOf({{"success", false}}, "get_last_password_changed_meta"));
    handler.handleLastPasswordChangedInfoResult(resultOf(
        {{"success", true}, {"last_password_changed_time", 1e12}}, "get_last_password_changed_meta"));
    ASSERT_EQ(texts.count(), 2);
    EXPECT_EQ(texts[0][0].toString(), "Last set on day %2 at 1700000000 from device \"laptop\".");
    EXPECT_EQ(texts[1][0].toString(), "Last set on day %2 at 0 from device \"\".");

    // The command itself asks the vault commands and touches no state.
    app.replies["get_last_password_changed_meta"] = {{"success", true}, {"last_password_changed_time", 5}};
    handler.fetchLastPasswordChangedInfo("v-1", "acme");
    ASSERT_TRUE(waitUntil([&] { return texts.count() == 3; }));
    EXPECT_FALSE(handler.running());
    EXPECT_EQ(app.takeCommands(),
              (std::vector<json>{{{"type", "vault"},
                                  {"action", "get_last_password_changed_meta"},
                                  {"data", {{"vault_uuid", "v-1"}, {"team_id", "acme"}}}}}));
}

} // namespace
