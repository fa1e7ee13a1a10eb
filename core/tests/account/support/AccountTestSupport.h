#pragma once

#include "account/AccountServerApiHandler.h"
#include "account/AccountStatusUpdater.h"
#include "commands/Core.h"
#include "commands/TeamManager.h"
#include "core/tests/support/FakeAccountServer.h"
#include "foundation/AccountServer.h"
#include "network/HttpRequest.h"
#include "network/HttpResponse.h"
#include "security/AccountStatus.h"
#include "security/AuthManager.h"
#include "security/JsonUtils.h"
#include "security/SecureSettings.h"
#include "support/CommandHarness.h"
#include "utils/DateUtils.h"
#include "vault/Vault.h"
#include "vault/VaultManager.h"
#include "vault/VaultTypes.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace Ovelin::testing {

constexpr const char* kAccountBase = "https://accounts.example.test/";

// What the updater asked of the services around it.
struct UpdaterCalls {
    int hubRefreshes = 0;
    std::vector<bool> hubAuthRequired;
    int hubResets = 0;
    std::vector<std::pair<std::string, std::int32_t>> hubFailures;
    std::vector<std::uint32_t> integratorRuns;
    std::vector<std::int32_t> passwordRuleRefreshes;
    std::vector<std::string> cloudEvents;
    int preferenceSends = 0;
    std::vector<nlohmann::json> profileReports;
    int recomputes = 0;
    bool recomputeSucceeds = true;
    std::vector<std::string> emptiedSlugs;
    int compromisedChecks = 0;
    bool syncWorkerExists = false;
    std::vector<std::pair<std::string, int>> syncs;
    std::vector<bool> observations;
};

// A core with an unlocked local primary vault (password "pw"), the account
// server played by a fake, and the updater's services recorded.
class AccountFixture : public ::testing::Test {
protected:
    CommandHarness h;
    FakeAccountServer server;
    UpdaterCalls calls;
    AccountStatusUpdater::Services installed;

    void SetUp() override {
        h.configure();
        ASSERT_EQ(h.createVault("primary", "pw")["success"], true);
        setAccountServerBaseUrl(kAccountBase);
        accountServerApi().setTransport([this](const HttpRequest& request) { return server(request); });
        accountServerApi().resetClient();
        authManager().clear();
        installed = AccountStatusUpdater::services();
        AccountStatusUpdater::Services s;
        s.refreshHubServices = [this] { ++calls.hubRefreshes; };
        s.setHubAuthRequired = [this](bool v) { calls.hubAuthRequired.push_back(v); };
        s.resetHubServices = [this] { ++calls.hubResets; };
        s.setHubConnectionFailed = [this](const std::string& m, std::int32_t c) {
            calls.hubFailures.emplace_back(m, c);
        };
        s.scheduleCloudIntegratorRun = [this](std::uint32_t sec) { calls.integratorRuns.push_back(sec); };
        s.refreshPasswordRule = [this](std::int32_t sec) { calls.passwordRuleRefreshes.push_back(sec); };
        s.sendConnectToCloudEvent = [this](const std::string& e) { calls.cloudEvents.push_back(e); };
        s.sendPendingUserPreferences = [this] { ++calls.preferenceSends; };
        s.reportBusinessUserProfile = [this](const nlohmann::json& p) { calls.profileReports.push_back(p); };
        s.recomputePasswordStrengths = [this] {
            ++calls.recomputes;
            return calls.recomputeSucceeds;
        };
        s.emptyAllTeams = [this](const std::string& slug) {
            calls.emptiedSlugs.push_back(slug);
            return true;
        };
        s.hasSyncWorker = [this](const std::string&, const std::string&) { return calls.syncWorkerExists; };
        s.scheduleSync = [this](const std::string& vault, const std::string&, int sec) {
            calls.syncs.emplace_back(vault, sec);
        };
        s.observeSync = [this](const std::string&, const std::string&, bool observe) {
            calls.observations.push_back(observe);
        };
        s.startCompromisedPasswordCheck = [this] { ++calls.compromisedChecks; };
        AccountStatusUpdater::install(std::move(s));
        h.notices().take();
    }

    void TearDown() override {
        AccountStatusUpdater::install(installed);
        accountServerApi().setTransport(nullptr);
        accountServerApi().resetClient();
        authManager().clear();
        AccountStatus::setRecord(nlohmann::json::object());
        setAccountServerBaseUrl("");
    }

    static SecureSettings& settings() { return SecureSettings::instance(); }

    // The business team "acme" with its open primary vault, registered as the
    // device's first business team.
    void addBusinessTeam(const std::string& slug = "acme") {
        auto manager = h.core().teamManager().addTeam("acme");
        ASSERT_TRUE(manager);
        VaultParams params("team-primary", "acme");
        params.name = "Acme";
        params.icon = "vault/v3";
        ASSERT_TRUE(manager->createPrimaryVault(params, secure_string("team password"), nullptr, 1000));
        settings().database().executor_bind_single(
            "INSERT INTO team_accounts (uuid, team_id, team_slug, created_time) VALUES (?, ?, ?, ?);",
            std::make_tuple(std::string("u-acme"), std::string("acme"), slug, std::int64_t{100}));
    }

    // Signs the account in through the account commands, so that the
    // account server client is bound.
    void signIn(const std::string& email = "me@example.com") {
        server.answer({{"error", false},
                       {"token",
                        {{"access_token", "access-1"},
                         {"refresh_token", "refresh-1"},
                         {"expires_in", static_cast<std::int64_t>(currentTimeSeconds()) + 3600}}}});
        ASSERT_EQ(h.send("account", "verify_otp", {{"email", email}, {"otp", "123456"}})["success"], true);
        server.requests.clear();
    }

    // The violation notices since the last call, their data parsed.
    std::vector<nlohmann::json> violations() {
        std::vector<nlohmann::json> found;
        for (const Notice& notice : h.notices().take()) {
            if (notice.name == "appstate_violates_policy") {
                EXPECT_EQ(notice.type, "account_state");
                EXPECT_EQ(notice.vault, "primary");
                EXPECT_EQ(notice.team, "local");
                found.push_back(nlohmann::json::parse(notice.data));
            }
        }
        return found;
    }

    static nlohmann::json storedRecord() { return AccountStatus::load(); }
};

// A fetch answer as the account server client hands it over.
inline nlohmann::json fetched(nlohmann::json record) {
    record["success"] = true;
    record["error"] = false;
    record["code"] = "ok";
    record["description"] = "";
    return record;
}

} // namespace Ovelin::testing
