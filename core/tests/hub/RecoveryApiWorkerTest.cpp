#include "hub/RecoveryApiWorker.h"

#include "foundation/RuntimeError.h"
#include "support/SharingTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace Ovelin;
using Ovelin::testing::FakeHub;
using json = nlohmann::json;

constexpr const char* kFetchPath = "api/v1/recovery/fetch/data/";

json hubError(const std::string& description, std::int32_t errorCode) {
    return {{"type", ""},       {"action", ""},    {"error", description}, {"error_code", errorCode},
            {"server_type", 3}, {"success", false}};
}

TEST(RecoveryApiWorkerTest, HubErrorAnswersBecomeRecoveryFailureReplies) {
    struct Case {
        json answer;
        json expected;
    };
    const Case cases[] = {
        {{{"error", true}, {"code", "secret_link_expired"}, {"description", "Link expired"}},
         hubError("Link expired", -1774)},
        {{{"error", true}, {"code", "group_already_exists"}}, hubError("", -1796)},
        {{{"error", true}, {"code", "key_conflict"}, {"description", "k"}}, hubError("k", -1590)},
        {{{"error", true}, {"code", "inactive_user"}}, hubError("", -1847)},
        {{{"error", true}, {"code", "team_not_matched"}}, hubError("", -1773)},
        {{{"error", true}, {"code", "something_new"}}, hubError("", -1800)},
        {{{"error", false}, {"data", 1}}, {{"error", false}, {"data", 1}, {"success", true}}},
        {json::object(), {{"success", true}}},
    };
    for (const Case& c : cases) {
        FakeHub hub;
        RecoveryApiWorker worker(&hub, nullptr);
        hub.answer(kFetchPath, c.answer);
        EXPECT_EQ(worker.fetchRecoveryData("r1"), c.expected) << c.answer;
        EXPECT_EQ(hub.connected, 1) << c.answer;
        EXPECT_TRUE(hub.failures.empty()) << c.answer;
    }
}

TEST(RecoveryApiWorkerTest, TransportFailuresAndUnusableAnswersAreRecordedAsHubFailures) {
    FakeHub hub;
    RecoveryApiWorker worker(&hub, nullptr);
    hub.answer(kFetchPath, 500, "server broke");
    EXPECT_EQ(worker.fetchRecoveryData("r1"),
              (json{{"error", "server broke"}, {"error_code", 500}, {"success", false}}));
    hub.answer(kFetchPath, 401, "expired");
    EXPECT_EQ(worker.fetchRecoveryData("r1")["error_code"], -1884);
    const json invalid = {
        {"error_code", -1587}, {"error", "Invalid data received from Ovelin Hub."}, {"success", false}};
    hub.answer(kFetchPath, 200, "");
    EXPECT_EQ(worker.fetchRecoveryData("r1"), invalid);
    hub.answer(kFetchPath, 200, "{broken");
    EXPECT_EQ(worker.fetchRecoveryData("r1"), invalid);
    ASSERT_EQ(hub.failures.size(), 4u);
    EXPECT_EQ(hub.failures[0],
              std::make_pair(std::string("Error occurred while connecting to Ovelin Hub."), 500));
    EXPECT_EQ(hub.failures[1].second, -1884);
    EXPECT_EQ(hub.failures[3], std::make_pair(std::string("Invalid data received from Ovelin Hub."), -1587));
    EXPECT_EQ(hub.connected, 0);
    EXPECT_TRUE(hub.authorized);

    // Answers that cannot be read as a hub reply are the caller's type error.
    hub.answer(kFetchPath, json::array({1}));
    EXPECT_THROW(worker.fetchRecoveryData("r1"), json::type_error);
    hub.answer(kFetchPath, json{{"error", true}});
    EXPECT_THROW(worker.fetchRecoveryData("r1"), json::type_error);

    RecoveryApiWorker unconnected(static_cast<IHubConnection*>(nullptr), nullptr);
    EXPECT_THROW(unconnected.fetchRecoveryData("r1"), RuntimeError);
}

TEST(RecoveryApiWorkerTest, EachRequestSendsItsFieldsToItsPath) {
    struct Case {
        const char* path;
        std::function<json(RecoveryApiWorker&)> call;
        json payload;
    };
    const json meta = {{"last_password_changed_time", 1700}, {"last_password_changing_device", "laptop"}};
    const Case cases[] = {
        {"api/v1/recovery/setdata/",
         [](RecoveryApiWorker& w) {
             return w.setRecoveryData({{"secret_key", "s"}, {"uid", "mine"}});
         },
         {{"secret_key", "s"}, {"uid", "recovery"}}},
        {"api/v1/recovery/setdata/multiple/",
         [](RecoveryApiWorker& w) {
             return w.setMultipleRecoveryData({{"vaults_info", json::array()}});
         },
         {{"vaults_info", json::array()}, {"uid", "recovery"}}},
        {"/api/v1/sharing/add/recovery/secret/",
         [](RecoveryApiWorker& w) {
             return w.addRecoverySecret({{"a@acme.test"}, {"tu-a"}, "sealed", "share-1", "req-1", "Vault"});
         },
         {{"uuid", "share-1"},
          {"name", "Vault"},
          {"data", "sealed"},
          {"to_emails", {"a@acme.test"}},
          {"to_emails_teamuser_ids", {"tu-a"}},
          {"recovery_uuid", "req-1"},
          {"max_usage", 100}}},
        {"api/v1/group/member/secret/fetch/",
         [](RecoveryApiWorker& w) { return w.fetchGroupMemberSecret("recovery"); },
         {{"uid", "recovery"}}},
        {"api/v1/group/secret/fetch/",
         [](RecoveryApiWorker& w) { return w.fetchGroupSecret("recovery"); },
         {{"uid", "recovery"}}},
        {"api/v1/sharing/fetch/",
         [](RecoveryApiWorker& w) { return w.fetchSharing("share-9"); },
         {{"uuid", "share-9"}}},
        {"/api/v1/recovery/request/user/",
         [](RecoveryApiWorker& w) { return w.fetchUserRecoveryRequests(json::object(), json::object()); },
         {{"secret_last_changed_time", 0}, {"secret_changing_device", ""}}},
        {"/api/v1/recovery/request/user/",
         [meta](RecoveryApiWorker& w) {
             return w.fetchUserRecoveryRequests({{"vault_id", "v1"}}, meta);
         },
         {{"vault", {{"vault_id", "v1"}}},
          {"secret_last_changed_time", 1700},
          {"secret_changing_device", "laptop"}}},
        {"api/v1/recovery/request/",
         [meta](RecoveryApiWorker& w) {
             return w.raiseRecoveryRequest({{"vault_id", "v1"}}, meta, "help", true);
         },
         {{"vault", {{"vault_id", "v1"}}},
          {"message", "help"},
          {"force_request", true},
          {"secret_last_changed_time", 1700},
          {"secret_changing_device", "laptop"},
          {"pbkdf2_iteration_count", 0}}},
    };
    for (const Case& c : cases) {
        FakeHub hub;
        RecoveryApiWorker worker(&hub, nullptr);
        hub.answer(c.path, json{{"ok", true}});
        EXPECT_EQ(c.call(worker), (json{{"ok", true}, {"success", true}})) << c.path;
        EXPECT_EQ(hub.paths(), std::vector<std::string>{c.path});
        EXPECT_EQ(hub.lastPayload(), c.payload) << c.path;
    }
}

TEST(RecoveryApiWorkerTest, GroupKeyIsEmptyAfterAnyFailure) {
    const std::string path = "api/v1/group/key/fetch/";
    FakeHub hub;
    RecoveryApiWorker worker(&hub, nullptr);
    hub.answer(path, json{{"group_public_key", "PUB"}, {"group_public_key_hash", "HASH"}});
    GroupPublicKey key = worker.getGroupPublicKeyHash("recovery");
    EXPECT_EQ(key.publicKey, "PUB");
    EXPECT_EQ(key.publicKeyHash, "HASH");
    EXPECT_EQ(hub.lastPayload(), (json{{"uid", "recovery"}}));

    hub.answer(path, json{{"error", true}, {"code", "group_not_exist"}});
    key = worker.getGroupPublicKeyHash("recovery");
    EXPECT_TRUE(key.publicKey.empty() && key.publicKeyHash.empty());
    hub.answer(path, 503, "busy");
    key = worker.getGroupPublicKeyHash("recovery");
    EXPECT_TRUE(key.publicKey.empty() && key.publicKeyHash.empty());

    // A request that cannot even be built leaves the key empty as well.
    RecoveryApiWorker unconnected(static_cast<IHubConnection*>(nullptr), nullptr);
    key = unconnected.getGroupPublicKeyHash("recovery");
    EXPECT_TRUE(key.publicKey.empty() && key.publicKeyHash.empty());
}

} // namespace
