#include "hub/RecoveryDataUploadWorker.h"

#include "commands/VaultProcessor.h"
#include "foundation/RuntimeError.h"
#include "hub/RecoveryApiWorker.h"
#include "hub/RecoveryHandler.h"
#include "hub/VaultPasswordRecovery.h"
#include "support/SharingTestSupport.h"
#include "vault/VaultSettings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>

namespace {

using namespace Ovelin;
using namespace Ovelin::testing;
using json = nlohmann::json;

constexpr const char* kKeyPath = "api/v1/group/key/fetch/";
constexpr const char* kBatchPath = "api/v1/recovery/setdata/multiple/";
constexpr const char* kSinglePath = "api/v1/recovery/setdata/";
constexpr const char* kV1 = "11111111-aaaa-4aaa-8aaa-000000000001";
constexpr const char* kV2 = "22222222-aaaa-4aaa-8aaa-000000000002";

// The business team "acme" of the sharing fixture with recovery set up on its
// hub: the hub is a fake, the recovery secret a readable stand-in (the real
// one is RSA under the group key), sync requests and chain steps recorded.
class RecoveryUploadTest : public SharingTest {
protected:
    std::string hubVersion = "1.06";
    std::set<std::string> vaultsWithoutData;
    std::set<std::string> vaultsWithoutSecret;
    bool apiMissing = false;
    bool hubFailed = false;
    std::atomic<int> chainSteps{0};

    void SetUp() override {
        SharingTest::SetUp();
        setRecovery(2);
        RecoveryDataUploadWorker::Hooks h = RecoveryDataUploadWorker::defaultHooks();
        h.hubServerUrl = [] { return std::string(kSharingHub); };
        h.recoveryApiWorker = [this] {
            if (apiMissing)
                throw RuntimeError("RecoveryApiWorker not initialized.", -1797);
            return std::make_shared<RecoveryApiWorker>(&hub, nullptr);
        };
        h.generateSecret = [this](const std::string& uuid, const std::string& teamId, const std::string& key,
                                  const std::string& email) {
            VaultSecret secret;
            if (vaultsWithoutSecret.count(uuid))
                return secret;
            secret.secret = "secret:" + uuid + ":" + key + ":" + email;
            secret.lastPasswordChangedTime = 1000;
            secret.lastPasswordChangingDevice = "laptop";
            secret.kdfIter = 320000;
            EXPECT_EQ(teamId, kTeam);
            return secret;
        };
        h.vaultDataObject = [this](const std::string&, const std::string& uuid) {
            return vaultsWithoutData.count(uuid) ? json() : json{{"vault_id", uuid}};
        };
        h.hubVersion = [this] { return hubVersion; };
        h.scheduleSync = [this](const std::string& vault, const std::string& teamId, int seconds) {
            std::lock_guard lock(recordMutex);
            syncRequests.push_back({vault, teamId, seconds});
        };
        h.hubRequestFailed = [this] { return hubFailed; };
        h.hubAccessDenied = [] { return false; };
        h.runNextHubService = [this] { ++chainSteps; };
        RecoveryDataUploadWorker::install(std::move(h));
        timers.take();
    }

    void TearDown() override {
        RecoveryDataUploadWorker::install(RecoveryDataUploadWorker::defaultHooks());
        SharingTest::TearDown();
    }

    void setRecovery(const json& value) {
        json record = status(false);
        record["client_policies"]["team_policy"]["team"]["aux_service"]["vault_recovery"] = value;
        AccountStatus::setRecord(record);
    }

    RecoveryDataUploadWorker& worker() { return RecoveryDataUploadWorker::instance(); }
    VaultPasswordRecovery& table() { return *primary->vaultPasswordRecovery(); }

    std::vector<std::int32_t> armedDelays() {
        std::vector<std::int32_t> delays;
        for (const auto& timer : timers.take())
            delays.push_back(timer.second);
        return delays;
    }

    // (upload_status, public_key_hash, deleted) of the vault's row; empty when none.
    std::vector<std::tuple<int, std::string, int>> rawRows(const std::string& uuid) {
        std::vector<std::tuple<int, std::string, int>> rows;
        primary->executeRead([&](sqlite3* db) {
            SqlStatement select(db, "SELECT upload_status, public_key_hash, deleted FROM vp_upload_status "
                                    "WHERE vault_uuid = ?");
            select.bind(1, uuid);
            while (select.step())
                rows.emplace_back(select.integer(0), select.text(1), select.integer(2));
        });
        return rows;
    }

    int fixFlag(const std::string& uuid) {
        auto vault = h.core().teamManager().getVault(uuid, kTeam);
        return vault->vaultSettings()->getIntForKey(RecoveryDataUploadWorker::kFixFlagKey, uuid);
    }

    void answerGroupKey(const std::string& hash = "HASH") {
        hub.answer(kKeyPath, json{{"group_public_key", "PUB"}, {"group_public_key_hash", hash}});
    }

    json runTask() { return json::parse(worker().uploadDataForSubscribedTeam("{}")); }

    std::vector<std::string> pending(const std::string& hash = "HASH") {
        auto list = worker().fetchVaultsToUploadRecoveryData(hash, kTeam);
        std::sort(list.begin(), list.end());
        return list;
    }
};

TEST_F(RecoveryUploadTest, RowsAreKeptOnlyWhileRecoveryIsConfigured) {
    struct Case {
        json setting;
        bool recorded;
    };
    const Case cases[] = {{nullptr, false}, {0, false}, {1, false}, {true, false}, {2, true}, {2.7, true}};
    for (const Case& c : cases) {
        if (c.setting.is_null())
            AccountStatus::setRecord(status(false));
        else
            setRecovery(c.setting);
        table().addVpUploadStatus(kSharingHub, "team-primary");
        table().updateVpUploadStatus(kSharingHub, "team-primary", "HASH", true);
        RecoveryDataUploadWorker::updateVaultRecoveryData(kV1, kTeam, false);
        EXPECT_EQ(worker().getVpUploadStatusForAllVaults(kTeam).count(kV1), c.recorded ? 1u : 0u)
            << c.setting;
        EXPECT_EQ(armedDelays(), c.recorded ? std::vector<std::int32_t>{5} : std::vector<std::int32_t>{})
            << c.setting;
        // A changed secret: reset and uploaded soon when configured, else the
        // hub's stale record is dropped.
        RecoveryDataUploadWorker::updateVaultRecoveryData("team-primary", kTeam, true);
        const auto status = worker().getVpUploadStatusForAllVaults(kTeam);
        if (c.recorded) {
            ASSERT_EQ(status.count("team-primary"), 1u);
            EXPECT_FALSE(status.at("team-primary"));
            EXPECT_EQ(std::get<1>(rawRows("team-primary").at(0)), "");
            EXPECT_EQ(armedDelays(), std::vector<std::int32_t>{2});
        } else {
            EXPECT_EQ(status.count("team-primary"), 0u) << c.setting;
            EXPECT_EQ(std::get<2>(rawRows("team-primary").at(0)), 1) << c.setting;
            EXPECT_TRUE(armedDelays().empty());
        }
        table().removeVpUploadStatus(kSharingHub, kV1);
    }
    setRecovery("two");
    EXPECT_THROW(RecoveryHandler::isRecoveryConfigured(), json::type_error);
}

TEST_F(RecoveryUploadTest, RowChangesMarkThePrimaryVaultForSyncAndSkipOtherTeams) {
    takeSyncRequests();
    RecoveryDataUploadWorker::updateVaultRecoveryData(kV1, kTeam, false);
    EXPECT_EQ(takeSyncRequests(), (std::vector<SyncRequest>{{"team-primary", kTeam, 5}}));
    // A row that is neither new nor reset changes nothing.
    worker().addOrUpdateVpUploadStatus(kV1, kTeam, false, false);
    EXPECT_TRUE(takeSyncRequests().empty());

    RecoveryDataUploadWorker::updateVaultRecoveryData("primary", "local", true);
    EXPECT_TRUE(worker().getVpUploadStatusForAllVaults("local").empty());
    EXPECT_TRUE(worker().updateVpUploadStatus("primary", "local", "HASH", true));
    // A team of another organisation account is not recorded.
    worker().addOrUpdateVpUploadStatus(kV2, "other-team", true, true);
    EXPECT_TRUE(takeSyncRequests().empty());
}

TEST_F(RecoveryUploadTest, RemovingAVaultMarksItsRowDeleted) {
    auto vault = addTeamVault(kV1, false);
    RecoveryDataUploadWorker::updateVaultRecoveryData(kV1, kTeam, false);
    ASSERT_EQ(worker().getVpUploadStatusForAllVaults(kTeam).count(kV1), 1u);
    vault.reset();
    ASSERT_EQ(VaultProcessor::removeVault(kV1, kTeam, false, 0, false)["success"], true);
    EXPECT_EQ(worker().getVpUploadStatusForAllVaults(kTeam).count(kV1), 0u);
    ASSERT_EQ(rawRows(kV1).size(), 1u);
    EXPECT_EQ(std::get<2>(rawRows(kV1)[0]), 1);
}

TEST_F(RecoveryUploadTest, NewerHubsGetOneBatchAndUploadedVaultsStayUpToDate) {
    addTeamVault(kV1, false);
    addTeamVault(kV2, false);
    vaultsWithoutData = {kV2};
    RecoveryHandler::uploadRecoveryData(false);
    EXPECT_EQ(armedDelays(), std::vector<std::int32_t>{2});
    EXPECT_EQ(pending(), (std::vector<std::string>{kV1, kV2, "team-primary"}));

    answerGroupKey();
    hub.answer(kBatchPath, json{{"result", "ok"}});
    EXPECT_EQ(runTask(), (json{{"success", true}}));
    EXPECT_EQ(hub.paths(), (std::vector<std::string>{kKeyPath, kBatchPath}));
    const json sent = hub.lastPayload();
    EXPECT_EQ(sent["uid"], "recovery");
    std::set<std::string> sentVaults;
    for (const json& entry : sent["vaults_info"]) {
        sentVaults.insert(entry["vault"]["vault_id"].get<std::string>());
        EXPECT_EQ(entry["secret_key"],
                  "secret:" + entry["vault"]["vault_id"].get<std::string>() + ":PUB:" + kMe);
        EXPECT_EQ(entry["pbkdf2_iteration_count"], 320000);
    }
    // The vault without a data object is left out yet counted as uploaded.
    EXPECT_EQ(sentVaults, (std::set<std::string>{kV1, "team-primary"}));
    EXPECT_TRUE(pending().empty());
    EXPECT_EQ(rawRows(kV2).at(0), std::make_tuple(1, std::string("HASH"), 0));
    EXPECT_EQ(fixFlag(kV1), 1);

    // Nothing pending: the key is fetched, nothing else sent.
    answerGroupKey();
    EXPECT_EQ(runTask(), (json{{"success", true}}));
    EXPECT_EQ(hub.paths().size(), 3u);

    // A new recovery group key makes every vault pending again.
    EXPECT_EQ(pending("NEW").size(), 3u);
    // A vault whose secret was never re-checked since the fix counts as pending.
    auto vault = h.core().teamManager().getVault(kV1, kTeam);
    vault->vaultSettings()->setIntForKey(RecoveryDataUploadWorker::kFixFlagKey, 0, kV1);
    EXPECT_EQ(pending(), std::vector<std::string>{kV1});
    vault->vaultSettings()->setIntForKey(RecoveryDataUploadWorker::kFixFlagKey, 1, kV1);
    EXPECT_TRUE(pending().empty());
    // So does a password changed after the upload.
    vault->setLastPasswordChanged(currentTimeSeconds() + 3600, "desktop");
    EXPECT_EQ(pending(), std::vector<std::string>{kV1});
}

TEST_F(RecoveryUploadTest, OlderHubsGetOneRequestPerVaultAndUnsentVaultsStayPending) {
    hubVersion = "1.05";
    addTeamVault(kV1, false);
    vaultsWithoutData = {"team-primary"};
    RecoveryHandler::uploadRecoveryData(false);
    answerGroupKey();
    hub.answer(kSinglePath, json::object());
    EXPECT_EQ(runTask(), (json{{"success", true}}));
    EXPECT_EQ(hub.paths(), (std::vector<std::string>{kKeyPath, kSinglePath}));
    EXPECT_EQ(hub.lastPayload()["vault"]["vault_id"], kV1);
    EXPECT_EQ(hub.lastPayload()["uid"], "recovery");
    // The team account's e-mail binds the secret on older hubs.
    EXPECT_EQ(hub.lastPayload()["secret_key"], std::string("secret:") + kV1 + ":PUB:" + kMe);
    EXPECT_EQ(pending(), std::vector<std::string>{"team-primary"});
}

TEST_F(RecoveryUploadTest, FailedUploadsKeepTheVaultsPendingForTheNextRun) {
    addTeamVault(kV1, false);
    RecoveryHandler::uploadRecoveryData(false);

    // The hub refuses the batch.
    answerGroupKey();
    hub.answer(kBatchPath, 500, "down");
    EXPECT_EQ(runTask(), (json{{"success", true}}));
    EXPECT_EQ(pending().size(), 2u);

    // One vault whose secret cannot be made stops the batch before sending.
    vaultsWithoutSecret = {kV1};
    answerGroupKey();
    runTask();
    EXPECT_EQ(hub.paths().back(), kKeyPath);
    EXPECT_EQ(pending().size(), 2u);

    // No group key: nothing else is asked.
    hub.answer(kKeyPath, json{{"error", true}, {"code", "group_not_exist"}});
    EXPECT_EQ(runTask(), (json{{"success", false}}));

    // The next runs come sooner after a failed hub request.
    hubFailed = true;
    worker().handleUploadResult("{}");
    hubFailed = false;
    worker().handleUploadResult("{}");
    EXPECT_EQ(armedDelays(), (std::vector<std::int32_t>{2, 15, 600}));
    EXPECT_EQ(chainSteps.load(), 2);
}

TEST_F(RecoveryUploadTest, TasksWithoutRecoveryOrWithoutAClientStillEndWithAResult) {
    setRecovery(0);
    EXPECT_EQ(runTask(), (json{{"success", true}}));
    EXPECT_TRUE(hub.paths().empty());
    EXPECT_THROW(RecoveryHandler::uploadRecoveryData(true), CommandException);

    // Recovery switched on while the hub's recovery client is not set up: the
    // task answers with the error, so the cycle and the hub chain go on.
    setRecovery(1);
    apiMissing = true;
    const json result = runTask();
    EXPECT_EQ(result["success"], false);
    EXPECT_EQ(result["error_code"], -1797);
    EXPECT_TRUE(hub.paths().empty());
}

TEST_F(RecoveryUploadTest, ACompletedTaskAnnouncesTheUploadedTeamPrimaryVault) {
    RecoveryHandler::uploadRecoveryData(false);
    h.notices().take();
    worker().handleUploadResult("{}");
    EXPECT_TRUE(h.notices().take().empty());

    answerGroupKey();
    hub.answer(kBatchPath, json::object());
    runTask();
    for (int run = 0; run < 2; ++run) {
        worker().handleUploadResult("{}");
        EXPECT_EQ(h.notices().take(), (std::vector<Notice>{{"master_team_primary_data_uploaded", "recovery",
                                                            "{}", "team-primary", kTeam}}));
    }
}

TEST_F(RecoveryUploadTest, ScheduledRunsUploadAndContinueTheHubChain) {
    RecoveryHandler::uploadRecoveryData(false);
    answerGroupKey();
    hub.answer(kBatchPath, json::object());
    EXPECT_EQ(timers.fireAll(), std::vector<std::int32_t>{2});
    for (int i = 0; i < 500 && chainSteps.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(chainSteps.load(), 1);
    EXPECT_TRUE(pending().empty());
    EXPECT_EQ(armedDelays(), std::vector<std::int32_t>{600});
}

} // namespace
