#pragma once

#include "commands/Core.h"
#include "commands/TeamManager.h"
#include "hub/HubSharingServices.h"
#include "hub/IHubConnection.h"
#include "hub/SharingApiWorker.h"
#include "network/HttpResponse.h"
#include "security/AccountStatus.h"
#include "security/SafeQL.h"
#include "security/SecureSettings.h"
#include "support/CommandHarness.h"
#include "support/HubTestSupport.h"
#include "utils/DateUtils.h"
#include "utils/PlatformUtils.h"
#include "vault/SharedVaults.h"
#include "vault/SqlStatement.h"
#include "vault/Vault.h"
#include "vault/VaultManager.h"
#include "vault/VaultShareInfoDB.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace Ovelin::testing {

// Plays the organisation's hub behind the hub connection: answers each path
// from its own queue (500 "no answer prepared" when empty) and records every
// request and every state change the client reports.
class FakeHub : public IHubConnection {
public:
    HttpResponse post(const std::string& path, const nlohmann::json& payload,
                      bool withAuthorization) override {
        std::lock_guard lock(m_mutex);
        m_requests.emplace_back(path, payload);
        authorized = authorized && withAuthorization;
        auto& queue = m_answers[path];
        if (queue.empty())
            return HttpResponse(500, "no answer prepared");
        HttpResponse next = queue.front();
        queue.pop_front();
        return next;
    }
    std::int32_t errorCodeFor(std::int32_t status) override { return status == 401 ? -1884 : status; }
    void recordFailure(const std::string& message, std::int32_t code) override {
        std::lock_guard lock(m_mutex);
        failures.emplace_back(message, code);
    }
    void markConnected() override {
        std::lock_guard lock(m_mutex);
        ++connected;
    }

    void answer(const std::string& path, const nlohmann::json& body) { answer(path, 200, body.dump()); }
    void answer(const std::string& path, int status, const std::string& body) {
        std::lock_guard lock(m_mutex);
        m_answers[path].emplace_back(status, body);
    }
    std::vector<std::string> paths() const {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> out;
        for (const auto& request : m_requests)
            out.push_back(request.first);
        return out;
    }
    nlohmann::json lastPayload() const {
        std::lock_guard lock(m_mutex);
        return m_requests.empty() ? nlohmann::json() : m_requests.back().second;
    }

    bool authorized = true;
    std::vector<std::pair<std::string, std::int32_t>> failures;
    int connected = 0;

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, nlohmann::json>> m_requests;
    std::map<std::string, std::deque<HttpResponse>> m_answers;
};

constexpr const char* kSharingHub = "https://hub.acme.test/";
constexpr const char* kTeam = "acme";
constexpr const char* kMe = "me@acme.test";

struct SyncRequest {
    std::string vaultUuid;
    std::string teamId;
    int seconds;
    bool operator==(const SyncRequest&) const = default;
};

struct Removal {
    std::string vaultUuid;
    std::string teamId;
    int reason;
    bool operator==(const Removal&) const = default;
};

// A core with the personal vault and an open business team "acme" (first
// business team of the account) whose hub vault sharing is on; the hub is a
// fake, sync requests are recorded and timers fire when the test says so.
class SharingTest : public ::testing::Test {
protected:
    FakeHub hub;
    RecordingTimers timers;
    CommandHarness h;
    std::shared_ptr<VaultManager> team;
    std::shared_ptr<Vault> primary;
    std::mutex recordMutex;
    std::vector<SyncRequest> syncRequests;

    void SetUp() override {
        PlatformUtils::setServices(&timers);
        ASSERT_EQ(h.configure()["success"], true);
        ASSERT_EQ(h.createVault("primary", "pw")["success"], true);
        AccountStatus::setRecord(status(true));
        team = h.core().teamManager().addTeam(kTeam);
        ASSERT_TRUE(team);
        VaultParams params("team-primary", kTeam);
        params.name = "Acme";
        params.icon = "vault/v3";
        primary = team->createPrimaryVault(params, secure_string("team password"), nullptr, 1000);
        ASSERT_TRUE(primary && primary->isOpen() && primary->vaultShareInfoDB());
        SecureSettings::instance().database().executor_simple(
            "INSERT INTO team_accounts(uuid, team_id, team_slug, cloud_id, email_id, created_time) "
            "VALUES('u-acme', 'acme', 'acme', 12, 'me@acme.test', 100);");
        HubSharingServices::Hooks hooks = HubSharingServices::defaultHooks();
        hooks.sharingApiWorker = [this] { return std::make_shared<SharingApiWorker>(&hub, nullptr); };
        hooks.hubServerUrl = [] { return std::string(kSharingHub); };
        hooks.scheduleSync = [this](const std::string& vault, const std::string& teamId, int seconds) {
            std::lock_guard lock(recordMutex);
            syncRequests.push_back({vault, teamId, seconds});
        };
        HubSharingServices::install(hooks);
        h.notices().take();
    }

    void TearDown() override {
        HubSharingServices::install(HubSharingServices::defaultHooks());
        AccountStatus::setRecord(nlohmann::json::object());
        PlatformUtils::setServices(nullptr);
    }

    static nlohmann::json status(bool sharing, const nlohmann::json& teamFlags = nlohmann::json::object()) {
        nlohmann::json teamSection = teamFlags;
        teamSection["name"] = "Acme";
        teamSection["aux_service"] = {
            {"server_url", kSharingHub}, {"server_id", "hub-1"}, {"vault_sharing", sharing}};
        return {{"profile", {{"email", kMe}, {"email_history", {{{"old_email", "old@acme.test"}}}}}},
                {"provider", {{"team_id", kTeam}, {"team_type", "organization"}}},
                {"info", {{"teamuser_id", "tu-me"}}},
                {"client_policies", {{"team_policy", {{"team", teamSection}}}}}};
    }

    // A secondary vault of the team with its team registry record.
    std::shared_ptr<Vault> addTeamVault(const std::string& uuid, bool sharedRecord,
                                        const nlohmann::json& meta = {{"name", "V"}}) {
        VaultParams params(uuid, kTeam);
        params.name = "Vault " + uuid.substr(0, 4);
        params.icon = "vault/v3";
        // The record first: a shared vault keeps its unlock data in the shared registry.
        addRegistryRecord(uuid, sharedRecord, 0, meta);
        auto vault = team->createVault(params, secure_string("vault password"), nullptr, 1000);
        EXPECT_TRUE(vault);
        return vault;
    }

    void addRegistryRecord(const std::string& uuid, bool sharedRecord, int deleted,
                           const nlohmann::json& meta = {{"name", "V"}}) {
        SecondaryVault::Info record;
        record.vault_uuid = uuid;
        record.team_id = kTeam;
        record.meta_info = meta;
        record.deleted = deleted;
        record.updated_at = currentTimeSeconds();
        record.isShared = sharedRecord;
        ASSERT_TRUE(primary->sharedVaults()->saveVaultRecord(record));
        if (deleted != 0)
            ASSERT_TRUE(primary->sharedVaults()->removeVaultRecord(uuid));
    }

    static SharedVaultMeta record(const std::string& groupId, int scope, bool isShared, std::uint64_t keyTime,
                                  const std::string& hash = "hash") {
        SharedVaultMeta meta;
        meta.vaultGroupId = groupId;
        meta.setPermissionScope(scope);
        meta.isShared = isShared;
        meta.keyData.secretKeyHash = hash;
        meta.keyData.secretLastChangedTime = keyTime;
        return meta;
    }

    VaultShareInfoDB& records() { return *primary->vaultShareInfoDB(); }

    // (server, deleted) of every row of the vault.
    std::vector<std::pair<std::string, int>> rowsOf(const std::string& uuid) {
        std::vector<std::pair<std::string, int>> rows;
        primary->executeRead([&](sqlite3* db) {
            SqlStatement select(
                db, "SELECT server_id, deleted FROM vault_sharing WHERE vault_uuid=? ORDER BY server_id");
            select.bind(1, uuid);
            while (select.step())
                rows.emplace_back(select.text(0), select.integer(1));
        });
        return rows;
    }

    std::vector<SyncRequest> takeSyncRequests() {
        std::lock_guard lock(recordMutex);
        return std::exchange(syncRequests, {});
    }
};

} // namespace Ovelin::testing
