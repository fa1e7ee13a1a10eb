#include "hub/AuxServices.h"
#include "commands/Core.h"
#include "foundation/CommandException.h"
#include "foundation/RuntimeError.h"
#include "hub/AuditAPIWorker.h"
#include "hub/AuxAuthHandler.h"
#include "hub/CryptoOperations.h"
#include "hub/UserKeys.h"
#include "support/HubTestSupport.h"
#include "vault/Vault.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace Ovelin {
namespace {

using testing::kEmail;
using testing::kHubUrl;
using json = nlohmann::json;

class AuxServicesTest : public testing::HubTest {
protected:
    void setMdmHub(const std::string& url) {
        json config = h.configDictionary();
        config["ovelin_hub_url_in_mdm"] = url;
        ASSERT_TRUE(h.core().config().init(config));
    }

    static std::int32_t codeOf(const std::function<void()>& call) {
        try {
            call();
        } catch (const CommandException& e) {
            return e.getErrorCode();
        }
        ADD_FAILURE() << "expected a CommandException";
        return 0;
    }

    static json signInData(json code) { return {{"aux_code", std::move(code)}, {"team_slug", "acme"}}; }
    json signInCode() const {
        return {{"access", "code-1"},
                {"expires_at", clock + 300},
                {"server_url", kHubUrl},
                {"server_id", "hub-1"},
                {"server_certificate_sha256_hash", "pin="}};
    }
};

TEST_F(AuxServicesTest, ConnectionStateNotifiesOncePerChangeOfCode) {
    services.setHubConnectionState("first", 500);
    services.setHubConnectionState("second", 500);
    std::vector<testing::Notice> notices = h.notices().take();
    ASSERT_EQ(notices.size(), 1u) << "the same code only replaces the message";
    EXPECT_EQ(notices[0].name, "hub_connection_failed");
    EXPECT_EQ(notices[0].type, "alert");
    EXPECT_EQ(json::parse(notices[0].data), (json{{"error_occurred", true},
                                                  {"error_code", 500},
                                                  {"description", "first"},
                                                  {"success", false},
                                                  {"p", 80}}));
    EXPECT_EQ(services.hubConnectionState().message, "second");

    services.setHubConnectionState("third", 403);
    EXPECT_EQ(noticeNames(), (std::vector<std::string>{"hub_connection_failed"}));
    EXPECT_TRUE(services.isHubAccessDenied()) << "a 403 denies access even without a needed sign-in";

    services.markHubConnected(false);
    EXPECT_TRUE(noticeNames().empty()) << "cleared silently";
    EXPECT_FALSE(services.hubConnectionState().failed);
    EXPECT_FALSE(services.isHubAccessDenied());
    services.markHubConnected(true);
    EXPECT_TRUE(noticeNames().empty()) << "nothing was failing";

    services.setHubConnectionState("again", 500);
    services.markHubConnected(true);
    EXPECT_EQ(noticeNames(),
              (std::vector<std::string>{"hub_connection_failed", "hub_connection_successful"}));
    EXPECT_EQ(services.hubConnectionState().toJson(),
              (json{{"error_occurred", false}, {"error_code", 0}, {"description", ""}, {"success", false}}));

    EXPECT_EQ(services.checkHubResponse(), (json{{"error_code", -1587},
                                                 {"error", "Invalid data received from Ovelin Hub."},
                                                 {"success", false}}));
    EXPECT_EQ(services.hubConnectionState().code, -1587);
}

TEST_F(AuxServicesTest, ConnectionStateIsTheReplyOfTheAccountCommand) {
    bindAccountServer();
    AuxServices& shared = AuxServices::instance();
    shared.setHubConnectionState("Error occurred while connecting to Ovelin Hub.", -1884);
    EXPECT_EQ(h.send("account", "get_hub_connection_state"),
              (json{{"error_occurred", true},
                    {"error_code", -1884},
                    {"description", "Error occurred while connecting to Ovelin Hub."},
                    {"success", false}}));
    shared.markHubConnected(false);
    EXPECT_EQ(h.send("account", "get_hub_connection_state")["error_occurred"], false);
}

TEST_F(AuxServicesTest, PolicyRecheckDecidesBetweenSignInAndRemovedHub) {
    bindAccountServer();
    services.initializeServices();

    account.answer(json{{"error", false}});
    services.fetchLatestPolicy();
    EXPECT_TRUE(services.isAuthRequired());
    EXPECT_EQ(noticeNames(), (std::vector<std::string>{"aux_server_auth_required", "hub_connection_failed"}));

    // The organisation removed its hub.
    account.answer(json{{"error", true}, {"code", "not_found"}});
    EXPECT_EQ(codeOf([&] { services.fetchLatestPolicy(); }), -1886);
    EXPECT_FALSE(services.isAuthRequired());
    EXPECT_FALSE(services.hubConnectionState().failed) << "cleared without a recovery notice";
    EXPECT_EQ(noticeNames(), (std::vector<std::string>{"hub_removed"}));

    account.answer(503, "down");
    EXPECT_EQ(codeOf([&] { services.fetchLatestPolicy(); }), 503);
    EXPECT_TRUE(noticeNames().empty());

    AccountStatus::setRecord(statusWithHub(json()));
    const std::size_t before = account.count();
    try {
        services.fetchLatestPolicy();
        ADD_FAILURE() << "a removed hub must be reported";
    } catch (const CommandException& e) {
        EXPECT_EQ(e.getErrorCode(), -1886);
        EXPECT_EQ(e.getMessage(), "Ovelin hub is removed");
    }
    EXPECT_EQ(account.count(), before);
}

TEST_F(AuxServicesTest, HolderBuildsItsMembersFromTheHubSection) {
    EXPECT_THROW(services.authHandler(), std::runtime_error);
    EXPECT_EQ(codeOf([&] { services.cryptoOperations(); }), -1);
    EXPECT_EQ(services.hubServerUrl(), "");

    json section = hubSection();
    section.erase("server_id");
    section["vault_summary"] = {{"enabled", true}};
    AccountStatus::setRecord(statusWithHub(section));
    services.initializeServices();
    EXPECT_EQ(services.hubServerUrl(), "aux_server_uuid")
        << "a hub without an id files its data under the default";
    EXPECT_EQ(services.authHandler()->authID(), AuthID(kAuxServerRemoteId, kEmail));
    const auto firstCrypto = services.cryptoOperations();
    EXPECT_EQ(firstCrypto->serverId(), "aux_server_uuid");
    EXPECT_NO_THROW(services.auditApiWorker());

    // A later set-up keeps the handler but makes new key operations.
    const auto firstHandler = services.authHandler();
    section["server_url"] = "https://other.acme.test/";
    AccountStatus::setRecord(statusWithHub(section));
    services.initializeServices();
    EXPECT_EQ(services.authHandler(), firstHandler);
    EXPECT_NE(services.cryptoOperations(), firstCrypto);

    // An empty hub section clears the state but leaves the members.
    services.setHubConnectionState("x", 500);
    AccountStatus::setRecord(statusWithHub(json::object()));
    services.initializeServices();
    EXPECT_FALSE(services.hubConnectionState().failed);
    EXPECT_NO_THROW(services.auditApiWorker());

    services.resetServices();
    EXPECT_THROW(services.authHandler(), std::runtime_error);
    EXPECT_EQ(codeOf([&] { services.auditApiWorker(); }), -1);
}

TEST_F(AuxServicesTest, DeviceManagementHubMustMatchTheOrganisationsHub) {
    struct Case {
        const char* mdmUrl;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"https://HUB.acme.test/", true},
        {"https://hub.acme.test", true},
        {"", true},
        {"https://elsewhere.test/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mdmUrl);
        services.resetServices();
        setMdmHub(c.mdmUrl);
        services.initializeServices();
        if (c.matches) {
            EXPECT_NO_THROW(services.authHandler());
        } else {
            EXPECT_FALSE(services.hasAuthHandler()) << "a mismatch builds nothing";
            EXPECT_EQ(codeOf([&] { services.cryptoOperations(); }), -1885);
            EXPECT_EQ(codeOf([&] { services.auditApiWorker(); }), -1885);
        }
    }
}

TEST_F(AuxServicesTest, ConnectingTheHubExchangesTheHandedOverCode) {
    hub.answer(tokenAnswer(clock + 3600));
    const json answer = services.connectHub(signInData(signInCode()), kEmail);
    EXPECT_EQ(answer, (json{{"success", true}}));
    ASSERT_EQ(hub.count(), 1u);
    EXPECT_EQ(hub.last().getUrl(), std::string(kHubUrl) + "api/v1/auth/token/");
    EXPECT_EQ(hub.last().getPinnedPublicKey(), "sha256//pin=");
    EXPECT_EQ(hub.last().getHeaders().at("Authorization"), "Bearer code-1");
    EXPECT_EQ(hub.lastBody()["team_slug"], "acme");
    EXPECT_EQ(services.hubServerUrl(), "hub-1");
    EXPECT_NE(stored(AuxAuthHandler::kAuthTokenKey), "<none>");
    EXPECT_EQ(stored(AuxAuthHandler::kJwtTokenKey), "<none>");

    // Without a certificate hash the request carries no pin.
    json code = signInCode();
    code.erase("server_certificate_sha256_hash");
    hub.answer(tokenAnswer(clock + 3600));
    services.connectHub(signInData(code), kEmail);
    EXPECT_EQ(hub.last().getPinnedPublicKey(), "");
}

TEST_F(AuxServicesTest, ConnectingTheHubRefusesMissingCodesAndForeignHubs) {
    for (const json& data : {json{{"team_slug", "acme"}}, signInData(json::object()), json()}) {
        services.setAuthRequired(true);
        EXPECT_EQ(codeOf([&] { services.connectHub(data, kEmail); }), -1886) << data.dump();
        EXPECT_FALSE(services.isAuthRequired());
        EXPECT_EQ(services.hubConnectionState().message, "Ovelin hub is not configured!");
    }

    setMdmHub("https://mdm-hub.acme.test/");
    EXPECT_EQ(codeOf([&] { services.connectHub(signInData(signInCode()), kEmail); }), -1885);
    EXPECT_EQ(services.hubConnectionState().code, -1885);
    EXPECT_EQ(hub.count(), 0u);
    EXPECT_FALSE(services.hasAuthHandler());
    EXPECT_EQ(stored(AuxAuthHandler::kAuthTokenKey), "<none>");
    EXPECT_NE(stored(AuxAuthHandler::kJwtTokenKey), "<none>") << "the code was kept before the check";

    // The background sign-in records the mismatch and starts nothing.
    services.markHubConnected(false);
    AccountStatus::setRecord(statusWithHub(hubSection()));
    services.doCreateTokens(signInData(signInCode()), kEmail);
    services.waitForTasks();
    EXPECT_EQ(services.hubConnectionState().code, -1885);
    EXPECT_EQ(hub.count(), 0u);
}

TEST_F(AuxServicesTest, PendingEmailChangeIsDroppedOnlyOnceTheHubDecided) {
    storeTokens(clock + 3600, clock + 86400);
    services.initializeServices();
    struct Case {
        json answer;
        bool dropped;
    };
    const std::vector<Case> cases = {
        {{{"code", "update_failed"}}, false},
        {{{"code", "already_changed"}}, true},
        {{{"code", "invalid_email"}}, true},
        {{{"code", "success"}}, true},
    };
    for (const Case& c : cases) {
        SecureSettings::instance().setValueForKey(AuxServices::kChangedEmailKey, "new@acme.test");
        hub.answer(c.answer);
        services.updateChangedUserEmail();
        services.waitForTasks();
        EXPECT_EQ(hub.lastBody()["new_email"], "new@acme.test");
        EXPECT_EQ(stored(AuxServices::kChangedEmailKey) == "<none>", c.dropped) << c.answer.dump();
    }
    const std::size_t sent = hub.count();
    services.updateChangedUserEmail();
    services.waitForTasks();
    EXPECT_EQ(hub.count(), sent) << "nothing pending, nothing sent";
}

TEST_F(AuxServicesTest, AccountServerSignInHandsItsCodeToTheHub) {
    setAccountServerBaseUrl(testing::kAccountBase);
    const json token = {
        {"access_token", "account-access"}, {"refresh_token", "r"}, {"expires_in", clock + 3600}};
    const json answer = {{"token", token}, {"aux_code", signInCode()}, {"team_slug", "acme"}};
    AuxServices& shared = AuxServices::instance();

    // A sign-in that needs the hub exchanges the code at once.
    hub.answer(tokenAnswer(clock + 3600));
    EXPECT_EQ(accountServerApi().storeSignInResult(answer, kEmail, true, false), (json{{"success", true}}));
    EXPECT_EQ(shared.hubServerUrl(), "hub-1");
    const auto tokens = authManager().auxTokens(AuthID(kAuxServerRemoteId, kEmail));
    ASSERT_TRUE(tokens.has_value());
    EXPECT_EQ(tokens->access, "access-2");
    EXPECT_TRUE(AuxAuthHandler::isRefreshTokenValid());
    shared.waitForTasks();

    // With a valid hub session a later sign-in leaves the hub alone.
    const std::size_t sent = hub.count();
    EXPECT_EQ(accountServerApi().storeSignInResult(answer, kEmail, false, false), (json{{"success", true}}));
    shared.waitForTasks();
    EXPECT_EQ(hub.count(), sent);

    // Without one the code is exchanged in the background.
    SecureSettings::instance().removeValueForKey(AuxAuthHandler::kAuthTokenKey);
    hub.answer(tokenAnswer(clock + 7200, "access-3"));
    EXPECT_EQ(accountServerApi().storeSignInResult(answer, kEmail, false, false), (json{{"success", true}}));
    shared.waitForTasks();
    EXPECT_EQ(hub.count(), sent + 1);
    EXPECT_EQ(json::parse(stored(AuxAuthHandler::kAuthTokenKey))["access"], "access-3");
}

TEST_F(AuxServicesTest, SyncedAndReplacedVaultsDriveTheirFollowUps) {
    std::vector<std::string> calls;
    AuxServices::Hooks hooks;
    hooks.resolveVaultPassword = [&calls](const std::string& vault, const std::string&) {
        calls.push_back("resolve " + vault);
        return vault == "resolvable";
    };
    hooks.removeVaultWithChangedPassword = [&calls](const std::string& vault, const std::string&) {
        calls.push_back("remove " + vault);
    };
    hooks.scheduleSync = [&calls](const std::string& vault, const std::string& team, int delay) {
        calls.push_back("sync " + vault + "/" + team + "/" + std::to_string(delay));
    };
    hooks.updateSharingGroup = [&calls](const std::string& vault, const std::string&) {
        calls.push_back("group " + vault);
    };
    hooks.scheduleVaultSummaryUpload = [&calls](std::uint64_t delay) {
        calls.push_back("summary " + std::to_string(delay));
    };
    services.setHooks(hooks);

    struct Case {
        json section;
        std::function<void()> run;
        std::vector<std::string> expected;
    };
    json sharing = hubSection();
    sharing["vault_sharing"] = true;
    sharing["vault_summary"] = {{"enabled", true}};
    const std::vector<Case> cases = {
        {hubSection(),
         [&] { services.doResolveVaultPassword("resolvable", "acme"); },
         {"remove resolvable", "sync team-primary/acme/5"}},
        {sharing,
         [&] { services.doResolveVaultPassword("resolvable", "acme"); },
         {"resolve resolvable", "sync team-primary/acme/5"}},
        {sharing,
         [&] { services.doResolveVaultPassword("v2", "acme"); },
         {"resolve v2", "remove v2", "sync team-primary/acme/5"}},
        {sharing, [&] { services.handleVaultSynced("v3", "acme", true); }, {"group v3", "summary 1"}},
        {sharing, [&] { services.handleVaultSynced("v3", "acme", false); }, {"summary 1"}},
        {hubSection(), [&] { services.handleVaultSynced("v3", "acme", true); }, {}},
    };
    for (const Case& c : cases) {
        AccountStatus::setRecord(statusWithHub(c.section));
        calls.clear();
        c.run();
        services.waitForTasks();
        EXPECT_EQ(calls, c.expected) << c.section.dump();
    }
}

class UserKeysSetupTest : public AuxServicesTest {
protected:
    std::vector<bool> pending;
    std::vector<std::string> syncs;
    std::uint64_t lastSync = 1'700'000'000;

    void SetUp() override {
        AuxServicesTest::SetUp();
        storeTokens(clock + 3600, clock + 86400);
        services.initializeServices();
        AuxServices::Hooks hooks;
        hooks.lastSyncDoneTime = [this](const std::shared_ptr<Vault>&) { return lastSync; };
        hooks.setUserKeysSetupPending = [this](bool value) { pending.push_back(value); };
        hooks.scheduleSync = [this](const std::string& vault, const std::string& team, int delay) {
            syncs.push_back(vault + "/" + team + "/" + std::to_string(delay));
        };
        services.setHooks(hooks);
    }
    std::shared_ptr<Vault> teamVault;
    std::shared_ptr<Vault> vault() {
        if (!teamVault)
            teamVault = makeTeamPrimaryVault();
        return teamVault;
    }
};

TEST_F(UserKeysSetupTest, RegisteredKeysAreStoredAndSynced) {
    hub.answer(json{{"status", "added"}});
    const json answer = services.setupUserKeys(vault(), true);
    EXPECT_EQ(answer["success"], true);
    EXPECT_EQ(hub.last().getUrl(), std::string(kHubUrl) + "api/v1/user/key/add/");
    const json body = hub.lastBody();
    EXPECT_EQ(body["last_sync_timestamp"], lastSync);
    EXPECT_EQ(body["public_key_hash"],
              CryptoOperations::publicKeyHash(secure_string(body["public_key"].get<std::string>().c_str())));
    EXPECT_EQ(vault()->userKeys()->fetchUserKeyValue("hub-1", "public_key"),
              body["public_key"].get<std::string>().c_str());
    EXPECT_FALSE(vault()->userKeys()->fetchUserKeyValue("hub-1", "private_key").empty());
    EXPECT_EQ(pending, (std::vector<bool>{false}));
    EXPECT_EQ(syncs, (std::vector<std::string>{"team-primary/acme/5"}));
    EXPECT_FALSE(services.isUserKeysConflict());
}

TEST_F(UserKeysSetupTest, HubRefusalsSteerTheRetry) {
    hub.answer(json{{"error", true}, {"code", "key_conflict"}, {"description", "other keys"}});
    json answer = services.setupUserKeys(vault(), true);
    EXPECT_EQ(answer["error_code"], -1590);
    EXPECT_TRUE(services.isUserKeysConflict());
    const std::vector<testing::Notice> notices = h.notices().take();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].name, "userkeys_conflict");
    EXPECT_EQ(json::parse(notices[0].data), answer);
    EXPECT_EQ(notices[0].vault, "team-primary");
    EXPECT_EQ(notices[0].team, "acme");
    EXPECT_TRUE(vault()->userKeys()->fetchUserKeyValue("hub-1", "private_key").empty()) << "nothing stored";

    hub.answer(json{{"error", true}, {"code", "sync_required_for_existing_keys"}});
    answer = services.setupUserKeys(vault(), true);
    EXPECT_EQ(answer["error_code"], -1589);
    EXPECT_FALSE(services.isUserKeysConflict());
    EXPECT_EQ(pending, (std::vector<bool>{false, true}));
    EXPECT_EQ(syncs, (std::vector<std::string>{"team-primary/acme/5"}));

    lastSync = 0;
    try {
        services.setupUserKeys(vault(), true);
        ADD_FAILURE() << "a vault that never synced cannot register keys";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.getMessage(), "First Sync not completed.");
    }
    EXPECT_EQ(pending.back(), true);
    EXPECT_EQ(codeOf([&] { services.setupUserKeys(nullptr, true); }), -1);
}

} // namespace
} // namespace Ovelin
