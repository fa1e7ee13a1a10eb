#include "hub/SharingApiWorker.h"

#include "foundation/RuntimeError.h"
#include "support/SharingTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace Ovelin;
using Ovelin::testing::FakeHub;
using json = nlohmann::json;

constexpr const char* kMembersPath = "/api/v1/sharing/vault/group/members/";

json vaultKeyEntry(const std::string& vaultId, const json& permissions, const json& changedTime = "12") {
    return {{"vault",
             {{"vault_id", vaultId},
              {"cloud", "microsoft_365"},
              {"vault_location_path", {{"folder_id", "f1"}, {"drive_id", ""}, {"shared_drive_id", "sd1"}}},
              {"creator",
               {{"email", "boss@acme.test"},
                {"created_date", "1"},
                {"modified_date", "2"},
                {"organization", "Acme"}}}}},
            {"member_permission", permissions},
            {"secret_key", "sealed"},
            {"secret_key_hash", "hash-" + vaultId},
            {"secret_last_changed_time", changedTime},
            {"vault_group_id", "g-" + vaultId}};
}

TEST(SharingApiWorkerTest, HubErrorsBecomeSharingFailureReplies) {
    struct Case {
        const char* name;
        json answer;
        json expected;
    };
    const Case cases[] = {
        {"group exists carries the group",
         {{"error", true},
          {"code", "group_already_exists"},
          {"vault_group_id", "g-7"},
          {"description", "exists"}},
         {{"vault_group_id", "g-7"},
          {"type", ""},
          {"action", ""},
          {"error", "exists"},
          {"error_code", -1688},
          {"server_type", 3},
          {"success", false}}},
        {"access denied without managers",
         {{"error", true}, {"code", "access_denied"}},
         {{"managers_list", json::array()},
          {"type", ""},
          {"action", ""},
          {"error", ""},
          {"error_code", -1692},
          {"server_type", 3},
          {"success", false}}},
        {"unknown code",
         {{"error", true}, {"code", "strange"}, {"description", "odd"}},
         {{"type", ""},
          {"action", ""},
          {"error", "odd"},
          {"error_code", -1700},
          {"server_type", 3},
          {"success", false}}},
        {"error false is success whatever success says",
         {{"error", false}, {"success", false}, {"result", 5}},
         {{"error", false}, {"success", true}, {"result", 5}}},
    };
    for (const Case& c : cases) {
        FakeHub hub;
        SharingApiWorker worker(&hub, nullptr);
        hub.answer("/api/v1/sharing/vault/group/", c.answer);
        EXPECT_EQ(worker.fetchVaultGroups(), c.expected) << c.name;
        EXPECT_EQ(hub.connected, 1) << c.name;
        EXPECT_TRUE(hub.failures.empty()) << c.name;
    }
}

TEST(SharingApiWorkerTest, TransportFailuresAndUnusableAnswersAreRecordedAsHubFailures) {
    FakeHub hub;
    SharingApiWorker worker(&hub, nullptr);
    const std::string path = "/api/v1/sharing/vault/group/";
    hub.answer(path, 404, "not here");
    EXPECT_EQ(worker.fetchVaultGroups(),
              (json{{"error", "not here"}, {"error_code", 404}, {"success", false}}));
    hub.answer(path, 401, "expired");
    EXPECT_EQ(worker.fetchVaultGroups()["error_code"], -1884);
    const json invalid = {
        {"error_code", -1587}, {"error", "Invalid data received from Ovelin Hub."}, {"success", false}};
    hub.answer(path, 200, "");
    EXPECT_EQ(worker.fetchVaultGroups(), invalid);
    hub.answer(path, 200, "{not json");
    EXPECT_EQ(worker.fetchVaultGroups(), invalid);
    ASSERT_EQ(hub.failures.size(), 4u);
    EXPECT_EQ(hub.failures[0],
              std::make_pair(std::string("Error occurred while connecting to Ovelin Hub."), 404));
    EXPECT_EQ(hub.failures[3].second, -1587);
    EXPECT_EQ(hub.connected, 0);
    EXPECT_TRUE(hub.authorized);

    SharingApiWorker unconnected(static_cast<IHubConnection*>(nullptr), nullptr);
    EXPECT_THROW(unconnected.fetchVaultGroups(), RuntimeError);
}

TEST(SharingApiWorkerTest, SingleRequestsSendTheirBodiesToTheirPaths) {
    FakeHub hub;
    SharingApiWorker worker(&hub, nullptr);
    hub.answer("api/v1/sharing/vault/cloud/group/members/remove/", json{{"ok", 1}});
    EXPECT_EQ(worker.removeCloudGroupMembers("g1", "cg1")["success"], true);
    EXPECT_EQ(hub.lastPayload(), (json{{"vault_group_id", "g1"}, {"cloud_group_ids", {"cg1"}}}));

    hub.answer("api/v1/sharing/vault/group/members/remove/", json::object());
    worker.removeGroupMembers("g1", json::object());
    EXPECT_EQ(hub.lastPayload(), (json{{"vault_group_id", "g1"}, {"members", json::array()}}));

    hub.answer("api/v1/sharing/vault/group/member/remove/", json::object());
    worker.removeGroupMember("g1", "a@acme.test", "tu-a");
    EXPECT_EQ(hub.lastPayload(),
              (json{{"email", "a@acme.test"}, {"teamuser_id", "tu-a"}, {"vault_group_id", "g1"}}));

    const std::string keyPath = "api/v1/sharing/vault/group/key/fetch/";
    hub.answer(keyPath, json{{"group_public_key", "PUB"}, {"group_public_key_hash", "H"}});
    EXPECT_EQ(worker.fetchGroupPublicKey("g1"), std::make_pair(std::string("PUB"), std::string("H")));
    hub.answer(keyPath, json{{"error", true}, {"code", "group_not_exist"}});
    EXPECT_EQ(worker.fetchGroupPublicKey("g1"), std::make_pair(std::string(), std::string()));

    VaultSharingRequest request;
    request.vault = {{"vault_id", "v1"}};
    hub.answer("api/v1/sharing/vault/group/id/", json{{"vault_group_id", "g1"}});
    EXPECT_EQ(worker.fetchVaultGroupId(request)["vault_group_id"], "g1");
    EXPECT_EQ(hub.lastPayload(), (json{{"vault", {{"vault_id", "v1"}}}}));
}

TEST(SharingApiWorkerTest, MembersOfAGoneGroupAreAnEmptySuccess) {
    FakeHub hub;
    SharingApiWorker worker(&hub, nullptr);
    hub.answer(kMembersPath, json{{"error", true}, {"code", "group_not_exist"}});
    EXPECT_EQ(worker.fetchGroupMembers("g1"), (json{{"success", true}}));
    hub.answer(kMembersPath, json{{"error", true}, {"code", "vault_not_found"}});
    EXPECT_EQ(worker.fetchGroupMembers("g1"), (json{{"success", true}}));
    hub.answer(kMembersPath,
               json{{"error", true}, {"code", "access_denied"}, {"managers_list", {"m@acme.test"}}});
    const json denied = worker.fetchGroupMembers("g1");
    EXPECT_EQ(denied["error_code"], -1692);
    EXPECT_EQ(denied["managers_list"], json::array({"m@acme.test"}));
    EXPECT_EQ(hub.lastPayload(), (json{{"vault_group_id", "g1"}}));
}

TEST(SharingApiWorkerTest, MemberPermissionsMergeToTheStrongest) {
    const json readOnlyAutofill = {{"is_readonly", true}, {"is_autofill_only", true}};
    const json readOnly = {{"is_readonly", true}};
    const json manager = {{"is_manager", true}};
    struct Case {
        json value;
        bool readOnly, autofillOnly, manager;
    };
    const Case cases[] = {
        {json::array({readOnlyAutofill, readOnly}), true, false, false},
        {json::array({readOnlyAutofill, readOnly, manager}), false, false, true},
        {json::array({readOnlyAutofill}), true, true, false},
        {json::array(), false, false, false},
        {json(), false, false, false},
        {json{{"a", readOnly}}, true, false, false},
    };
    for (const Case& c : cases) {
        const SharingPermission p = SharingApiWorker::mergeMemberPermissions(c.value);
        EXPECT_EQ(p.readOnly, c.readOnly) << c.value;
        EXPECT_EQ(p.autofillOnly, c.autofillOnly) << c.value;
        EXPECT_EQ(p.manager, c.manager) << c.value;
    }
    EXPECT_THROW(SharingApiWorker::mergeMemberPermissions(json("x")), json::type_error);
    EXPECT_THROW(SharingApiWorker::mergeMemberPermissions(json::array({1})), json::type_error);
}

TEST(SharingApiWorkerTest, VaultKeyEntriesAreReadStrictly) {
    const SharedVaultData data = SharingApiWorker::parseVaultKeyEntry(vaultKeyEntry("v1", json::array()));
    EXPECT_EQ(data.vaultId, "v1");
    EXPECT_EQ(data.driveId, "sd1");
    EXPECT_EQ(data.creatorEmail, "boss@acme.test");
    EXPECT_EQ(data.meta.keyData.secretLastChangedTime, 12u);
    EXPECT_EQ(std::string(data.meta.keyData.secretKey.c_str()), "sealed");
    EXPECT_EQ(data.meta.vaultGroupId, "g-v1");
    EXPECT_TRUE(data.meta.keyData.secretChangingDevice.empty());

    EXPECT_THROW(SharingApiWorker::parseVaultKeyEntry(vaultKeyEntry("v1", json::array(), 12)),
                 json::type_error);
    EXPECT_THROW(SharingApiWorker::parseVaultKeyEntry(vaultKeyEntry("v1", json::array(), "x")),
                 std::invalid_argument);
    json noKey = vaultKeyEntry("v1", json::array());
    noKey["secret_key"] = 5;
    EXPECT_THROW(SharingApiWorker::parseVaultKeyEntry(noKey), json::type_error);
}

TEST(SharingApiWorkerTest, RecipientsAreSentOnceOrTwiceByHowTheyWereNamed) {
    struct Case {
        const char* name;
        std::vector<std::string> emails;
        bool cloudGroup;
        std::vector<json> cloudInfos; // of the entries sent for a@acme.test, in order
    };
    const json group = {{"id", "team-7"}};
    const Case cases[] = {
        {"direct once", {"a@acme.test"}, false, {json::array(), json::array()}},
        {"direct twice", {"a@acme.test", "a@acme.test"}, false, {json::array()}},
        {"cloud group once", {"a@acme.test"}, true, {group}},
        {"cloud group and direct", {"a@acme.test", "a@acme.test"}, true, {group, json::array()}},
    };
    for (const Case& c : cases) {
        VaultSharingRequest request;
        request.recipientEmails = c.emails;
        if (c.cloudGroup)
            request.cloudGroupMembers["a@acme.test"] = group;
        const json members = SharingApiWorker::membersFor(request, {{"a@acme.test", {"tu-a", "secret-a"}}});
        ASSERT_EQ(members.size(), c.cloudInfos.size()) << c.name;
        for (std::size_t i = 0; i < members.size(); ++i) {
            EXPECT_EQ(members[i]["cloud_group_info"], c.cloudInfos[i]) << c.name;
            EXPECT_EQ(members[i]["teamuser_id"], "tu-a") << c.name;
            EXPECT_EQ(members[i]["group_member_secret"], "secret-a") << c.name;
        }
    }
}

TEST(SharingApiWorkerTest, VaultKeyFetchFailuresComeBackWithAnEmptyRecord) {
    FakeHub hub;
    SharingApiWorker worker(&hub, nullptr);
    hub.answer("api/v1/sharing/vault/key/fetch/", json{{"error", true}, {"code", "group_not_exist"}});
    auto [none, refused] = worker.fetchDataFromServer("g1");
    EXPECT_EQ(refused["error_code"], -1693);
    EXPECT_TRUE(none.vaultId.empty());

    hub.answer("api/v1/sharing/vault/key/fetch/", json{{"vault_key", vaultKeyEntry("v1", json::array())}});
    hub.answer("api/v1/sharing/vault/group/secret/fetch/", json{{"group_secret_key", "gs"}});
    auto [empty, secretReply] = worker.fetchDataFromServer("g1");
    EXPECT_TRUE(empty.vaultId.empty());
    EXPECT_TRUE(empty.vaultPassword.empty());
    EXPECT_EQ(secretReply["group_secret_key"], "gs");
    EXPECT_EQ(hub.paths(),
              (std::vector<std::string>{"api/v1/sharing/vault/key/fetch/", "api/v1/sharing/vault/key/fetch/",
                                        "api/v1/sharing/vault/group/secret/fetch/"}));
}

class SharedVaultsListTest : public Ovelin::testing::SharingTest {};

TEST_F(SharedVaultsListTest, TheHubListIsKeyedByVaultAndMarksVaultsOfOthers) {
    SharingApiWorker worker(&hub, nullptr);
    json mine = vaultKeyEntry("v2", json::array({{{"is_manager", true}}}));
    mine["vault"]["creator"]["email"] = "OLD@acme.test";
    json later = vaultKeyEntry("v1", json::array({{{"is_readonly", true}}}));
    later["vault_group_id"] = "g-later";
    hub.answer("/api/v1/sharing/user/vault/key/",
               json{{"vault_key", {vaultKeyEntry("v1", json::array()), mine, later}}});
    const SharedVaultMetaMap list = worker.fetchSharedVaultsMeta(Ovelin::testing::kTeam);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.at("v1").vaultGroupId, "g-later");
    EXPECT_TRUE(list.at("v1").isShared);
    EXPECT_TRUE(list.at("v1").readOnly);
    EXPECT_FALSE(list.at("v2").isShared); // an earlier e-mail of the account is the user's own
    EXPECT_TRUE(list.at("v2").manager);
    EXPECT_EQ(list.at("v2").keyData.pbkdf2IterationCount, 0);

    hub.answer("/api/v1/sharing/user/vault/key/", 503, "busy");
    try {
        worker.fetchSharedVaultsMeta(Ovelin::testing::kTeam);
        FAIL() << "a failed list must throw";
    } catch (const SharingCommandException& e) {
        EXPECT_EQ(e.getErrorCode(), 503);
        EXPECT_EQ(e.getServerType(), 0);
        EXPECT_STREQ(e.what(), "Error occured while fetching vaults data.");
    }
}

} // namespace
