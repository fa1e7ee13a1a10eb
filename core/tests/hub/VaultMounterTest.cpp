#include "hub/VaultMounter.h"
#include "commands/VaultProcessor.h"
#include "hub/SharingSyncWorker.h"
#include "support/SharingTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace Ovelin;
using namespace Ovelin::testing;
using json = nlohmann::json;

constexpr const char* kGroupsPath = "/api/v1/sharing/vault/group/";
constexpr const char* kOnDevice = "0d0d0d0d-1111-4111-8111-111111111111";
constexpr const char* kRemoved = "0e0e0e0e-1111-4111-8111-111111111111";

json groupEntry(const std::string& vaultId, const std::string& creator, const json& modified = "9999999999") {
    json entry = {
        {"vault_group_id", "g-" + vaultId},
        {"vault", {{"vault_id", vaultId}, {"name", "Name " + vaultId}, {"creator", {{"email", creator}}}}}};
    if (!modified.is_null())
        entry["modified_date"] = modified;
    return entry;
}

struct Mount {
    std::string teamId;
    std::string link;
    bool automount;
    bool operator==(const Mount&) const = default;
};

class VaultMounterTest : public SharingTest {
protected:
    std::mutex mountMutex;
    std::vector<Mount> mounts;

    void SetUp() override {
        SharingTest::SetUp();
        AccountStatus::setRecord(status(true, {{"enable_auto_mount_shared_vaults", true}}));
        HubSharingServices::Hooks hooks = HubSharingServices::hooks();
        hooks.mountSharedVaultFromLink = [this](const std::string& teamId, const std::string& link,
                                                bool automount) {
            std::lock_guard lock(mountMutex);
            mounts.push_back({teamId, link, automount});
            return json{{"success", true}};
        };
        HubSharingServices::install(hooks);
    }

    VaultMounter& mounter() { return SharingSyncWorker::instance().vaultMounter(); }

    std::vector<Mount> takeMounts() {
        mounter().waitForMountTasks();
        std::lock_guard lock(mountMutex);
        return std::exchange(mounts, {});
    }

    // vault uuid -> completed, of every queue row.
    std::map<std::string, int> queue() {
        std::map<std::string, int> rows;
        const auto all = SecureSettings::instance().database().executor_ret<std::tuple<std::string, int>>(
            "SELECT vault_uuid, completed FROM vault_automount_queue");
        for (const auto& [uuid, completed] : all)
            rows[uuid] = completed;
        return rows;
    }

    void queueRow(const std::string& teamId, const std::string& uuid, const std::string& name) {
        SecureSettings::instance().database().executor_bind_single(
            "INSERT INTO vault_automount_queue(team_id,vault_uuid,link,meta_info,completed,updated_at) "
            "VALUES(?,?,?,?,0,1)",
            std::make_tuple(teamId, uuid, VaultMounter::sharedVaultLink(uuid, "g-" + uuid),
                            json{{"vault", {{"name", name}}}}.dump()));
    }

    std::vector<Notice> mountNotices() {
        std::vector<Notice> out;
        for (const Notice& notice : h.notices().take())
            if (notice.type == "secureshare" || notice.name == "vault_restored" || notice.name == "reload")
                out.push_back(notice);
        return out;
    }
};

TEST_F(VaultMounterTest, NothingIsQueuedWhileThePolicyIsOffOrTheHubRefuses) {
    queueRow(kTeam, "v-waiting", "Waiting");
    AccountStatus::setRecord(status(true));
    EXPECT_EQ(mounter().mountAllSharedVaults(kTeam), R"({"success":true})");
    EXPECT_TRUE(hub.paths().empty());

    AccountStatus::setRecord(status(true, {{"enable_auto_mount_shared_vaults", true}}));
    hub.answer(kGroupsPath, json{{"error", true}, {"code", "access_denied"}});
    EXPECT_EQ(mounter().mountAllSharedVaults(kTeam), R"({"success":false})");
    EXPECT_EQ(queue(), (std::map<std::string, int>{{"v-waiting", 0}}));
    EXPECT_TRUE(takeMounts().empty());
    EXPECT_TRUE(mountNotices().empty());
}

TEST_F(VaultMounterTest, OnlyVaultsNewToTheDeviceAndSharedByOthersAreQueued) {
    addTeamVault(kOnDevice, true);
    addRegistryRecord(kRemoved, true, 1); // removed from the device just now
    const std::uint64_t removedAt = primary->sharedVaults()->getRemovedVaultTimes().at(kRemoved);
    hub.answer(kGroupsPath,
               json{{"result",
                     {groupEntry("v-mine", "ME@acme.test"), groupEntry("v-old-mine", "old@acme.test"),
                      groupEntry(kRemoved, "boss@acme.test", std::to_string(removedAt - 10)),
                      groupEntry(kOnDevice, "boss@acme.test"), groupEntry("v-new", "boss@acme.test")}}});
    EXPECT_EQ(mounter().mountAllSharedVaults(kTeam), R"({"success":true})");
    EXPECT_EQ(queue(), (std::map<std::string, int>{{"v-new", 0}}));
    EXPECT_EQ(takeMounts(),
              (std::vector<Mount>{{kTeam, "ovelinshare://vault?v-id=v-new&g-id=g-v-new", true}}));
    const auto notices = mountNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].name, "shared_vaults_automounting_started");
    EXPECT_EQ(json::parse(notices[0].data), (json{{"vaults", {{"v-new", "Name v-new"}}}}));
    EXPECT_EQ(notices[0].vault, "primary");
    EXPECT_EQ(notices[0].team, "local");

    // Shared again after the removal, or with no time at all: queued again.
    mounter().handleResult(kTeam, "v-new", true, 0);
    for (const json& modified : {json(std::to_string(removedAt)), json()}) {
        SecureSettings::instance().database().executor_simple("DELETE FROM vault_automount_queue");
        hub.answer(kGroupsPath, json{{"result", {groupEntry(kRemoved, "boss@acme.test", modified)}}});
        EXPECT_EQ(mounter().mountAllSharedVaults(kTeam), R"({"success":true})");
        EXPECT_EQ(queue(), (std::map<std::string, int>{{kRemoved, 0}})) << modified;
        mounter().handleResult(kTeam, kRemoved, false, 503);
    }
}

TEST_F(VaultMounterTest, QueuedVaultsAreMountedOneAtATimeAndReportedTogether) {
    queueRow(kTeam, "v-1", "One");
    queueRow(kTeam, "v-2", "Two");
    // Rows of another business team are mounted into that team.
    auto beta = h.core().teamManager().addTeam("beta");
    VaultParams params("team-primary", "beta");
    params.name = "Beta";
    ASSERT_TRUE(beta->createPrimaryVault(params, secure_string("beta password"), nullptr, 1000));
    queueRow("beta", "v-3", "Three");
    hub.answer(kGroupsPath, json{{"result", json::array()}});
    EXPECT_EQ(mounter().mountAllSharedVaults(kTeam), R"({"success":true})");

    std::map<std::string, bool> outcome = {{"v-1", true}, {"v-2", false}, {"v-3", true}};
    std::vector<std::string> order;
    for (int round = 0; round < 3; ++round) {
        const auto started = takeMounts();
        ASSERT_EQ(started.size(), 1u) << "one vault in flight at a time";
        const std::string link = started[0].link;
        const std::string uuid = link.substr(link.find("v-id=") + 5, 3);
        order.push_back(uuid);
        EXPECT_EQ(started[0].teamId, uuid == "v-3" ? "beta" : kTeam);
        mounter().handleResult(started[0].teamId, uuid, outcome.at(uuid), outcome.at(uuid) ? 0 : 503);
    }
    EXPECT_TRUE(takeMounts().empty());
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, (std::vector<std::string>{"v-1", "v-2", "v-3"}));

    const auto notices = mountNotices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].name, "shared_vaults_automounting_started");
    EXPECT_EQ(json::parse(notices[0].data)["vaults"].size(), 3u);
    EXPECT_EQ(notices[1].name, "shared_vaults_automounting_completed");
    EXPECT_EQ(json::parse(notices[1].data), (json{{"vaults_success", {{"v-1", "One"}, {"v-3", "Three"}}},
                                                  {"vaults_failure", {{"v-2", "Two"}}}}));
    // The failed one is tried again on the next run.
    EXPECT_EQ(queue(), (std::map<std::string, int>{{"v-1", 1}, {"v-2", 0}, {"v-3", 1}}));
}

TEST_F(VaultMounterTest, AFailureCompletesTheRowOnlyWhenARetryWouldNotHelp) {
    struct Case {
        bool success;
        std::int32_t code;
        int completed;
    };
    const Case cases[] = {{false, 503, 0}, {false, 42, 0},  {false, 0, 0},   {false, -1, 0}, {false, 200, 1},
                          {false, 302, 1}, {false, 404, 1}, {false, 600, 1}, {true, -1, 1},  {true, 503, 1}};
    for (const Case& c : cases) {
        queueRow(kTeam, "v-x", "X");
        mounter().handleResult(kTeam, "v-x", c.success, c.code);
        EXPECT_EQ(queue().at("v-x"), c.completed) << c.success << " " << c.code;
        SecureSettings::instance().database().executor_simple("DELETE FROM vault_automount_queue");
    }
    // A result while nothing is pending refreshes the vault list and closes the run.
    const auto notices = mountNotices();
    ASSERT_GE(notices.size(), 3u);
    EXPECT_EQ(notices[0].name, "vault_restored");
    EXPECT_EQ(notices[0].vault, "all");
    EXPECT_EQ(notices[0].team, kTeam);
    EXPECT_EQ(notices[1].name, "reload");
    EXPECT_EQ(notices[2].name, "shared_vaults_automounting_completed");
}

TEST_F(VaultMounterTest, AQueuedVaultThatIsOnTheDeviceIsSkippedAsAFailure) {
    addTeamVault(kOnDevice, true);
    queueRow(kTeam, kOnDevice, "Here");
    hub.answer(kGroupsPath, json{{"result", json::array()}});
    EXPECT_EQ(mounter().mountAllSharedVaults(kTeam), R"({"success":true})");
    EXPECT_TRUE(takeMounts().empty());
    const auto notices = mountNotices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(json::parse(notices[1].data),
              (json{{"vaults_success", json::object()}, {"vaults_failure", {{kOnDevice, "Here"}}}}));
    EXPECT_EQ(queue(), (std::map<std::string, int>{{kOnDevice, 0}}));

    // Removing the vault from its team takes it off the queue and retires its
    // sharing record.
    ASSERT_TRUE(records().addOrUpdateVaultShareInfo(kSharingHub, kOnDevice, kTeam, record("g", 2, true, 1)));
    EXPECT_EQ(VaultProcessor::removeVault(kOnDevice, kTeam, false, 0, false)["success"], true);
    EXPECT_TRUE(queue().empty());
    EXPECT_EQ(rowsOf(kOnDevice), (std::vector<std::pair<std::string, int>>{{kSharingHub, 1}}));
}

} // namespace
