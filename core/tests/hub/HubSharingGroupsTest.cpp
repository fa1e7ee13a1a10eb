#include "hub/CryptoOperations.h"
#include "hub/SharingDataHandler.h"
#include "hub/SharingSyncWorker.h"
#include "security/ByteArray.h"
#include "support/SharingTestSupport.h"
#include "vault/VaultInfoStore.h"

#include <gtest/gtest.h>

namespace {

using namespace Ovelin;
using namespace Ovelin::testing;
using json = nlohmann::json;

constexpr const char* kVault = "0c0c0c0c-3333-4333-8333-333333333333";

// Real key material on both sides: the user's key pair in the team primary
// vault, group keys made by the crypto operations, and a hub that stores
// and returns what it was given.
class HubSharingGroupsTest : public SharingTest {
protected:
    std::shared_ptr<CryptoOperations> crypto;
    std::shared_ptr<Vault> vault;

    void SetUp() override {
        SharingTest::SetUp();
        crypto = std::make_shared<CryptoOperations>(nullptr, "hub-1");
        const UserKeyPair user = CryptoOperations::generateKeyPair();
        ASSERT_TRUE(crypto->storeUserKeyPair(primary, user.privateKey, user.publicKey));
        HubSharingServices::Hooks hooks = HubSharingServices::hooks();
        hooks.sharingApiWorker = [this] { return std::make_shared<SharingApiWorker>(&hub, crypto); };
        // Where the vault lies in the company cloud, as the vault commands answer it.
        hooks.cloudVaultInfo = [](const std::string&, const std::string&) {
            return json{{"cloud_vault_info", {{"cloud_id", 15}, {"drive_id", "d-1"}, {"folder_id", "f-1"}}},
                        {"success", true}};
        };
        HubSharingServices::install(hooks);
        vault = addTeamVault(kVault, false, {{"name", "Finance"}, {"teamInfo", {{"sync_type", 7}}}});
        ASSERT_TRUE(vault);
    }

    std::string derivedKeyHex() {
        const auto key = primary->vaultInfoStore()->getDerivedKeyForVault(kVault, false);
        EXPECT_TRUE(key && key->hasBytes());
        return SecureMemory::ByteArray::toHex(key.get());
    }
};

TEST_F(HubSharingGroupsTest, OnlyTheCreatorMakesTheGroupAndItsRecordFollows) {
    // Someone else created the vault: no group.
    vault->setCreatorInfo({"boss@acme.test", "Boss", "acme", "tu-boss"});
    EXPECT_EQ(SharingSyncWorker::instance().createSharingGroup(kVault, kTeam), R"({"success":false})");
    EXPECT_TRUE(hub.paths().empty());

    vault->setCreatorInfo({kMe, "Me", "acme", "tu-me"});
    hub.answer("api/v1/sharing/vault/group/add/", json{{"vault_group_id", "g-new"}});
    const json reply = json::parse(SharingSyncWorker::instance().createSharingGroup(kVault, kTeam));
    EXPECT_EQ(reply["vault_group_id"], "g-new");
    const json sent = hub.lastPayload();
    EXPECT_EQ(sent["vault"]["vault_id"], kVault);
    EXPECT_EQ(sent["vault"]["creator_email"], kMe);
    EXPECT_EQ(sent["vault"]["location"]["drive_id"], "d-1");
    EXPECT_EQ(sent["name"], vault->getName());
    EXPECT_EQ(sent["member_permission"],
              (json{{"is_manager", true}, {"is_readonly", false}, {"is_autofill_only", false}}));
    for (const char* key : {"group_public_key", "group_private_key", "group_member_secret", "secret_key"})
        EXPECT_FALSE(sent[key].get<std::string>().empty()) << key;

    const SharedVaultMeta stored = records().getSharedInfoForVault(kVault);
    EXPECT_EQ(stored.vaultGroupId, "g-new");
    EXPECT_TRUE(stored.manager);
    EXPECT_FALSE(stored.isShared);
    EXPECT_EQ(stored.keyData.secretKeyHash, sent["secret_key_hash"]);

    // A group that exists already on the hub records nothing.
    hub.answer("api/v1/sharing/vault/group/add/",
               json{{"error", true}, {"code", "group_already_exists"}, {"vault_group_id", "g-other"}});
    const json exists = json::parse(SharingSyncWorker::instance().createSharingGroup(kVault, kTeam));
    EXPECT_EQ(exists["error_code"], -1688);
    EXPECT_EQ(records().getSharedInfoForVault(kVault).vaultGroupId, "g-new");
}

TEST_F(HubSharingGroupsTest, TheHubsVaultKeyOpensToTheVaultPasswordAndResumesTheSync) {
    const GroupKeyBundle group = crypto->generateAndStoreUserKeys(primary);
    const VaultSecret secret = crypto->generateSecretForVP(kVault, kTeam, group.publicKey, false, "");
    ASSERT_FALSE(secret.secret.empty());
    json entry = {{"vault",
                   {{"vault_id", kVault},
                    {"cloud", "microsoft_365"},
                    {"vault_location_path", {{"folder_id", "f"}, {"drive_id", "d"}}},
                    {"creator",
                     {{"email", "boss@acme.test"},
                      {"created_date", "1"},
                      {"modified_date", "2"},
                      {"organization", "A"}}}}},
                  {"member_permission", {{{"is_readonly", true}}}},
                  {"secret_key", secret.secret},
                  {"secret_key_hash", secret.secretHash},
                  {"secret_last_changed_time", "77"},
                  {"vault_group_id", "g-1"}};
    ASSERT_TRUE(records().addOrUpdateVaultShareInfo(kSharingHub, kVault, kTeam, record("g-1", 2, true, 1)));
    hub.answer("api/v1/sharing/vault/key/fetch/", json{{"vault_key", entry}});
    hub.answer("api/v1/sharing/vault/group/secret/fetch/",
               json{{"group_secret_key", group.encryptedPrivateKey},
                    {"group_member_secret", group.encryptedWrapKey}});

    std::string resumedWith;
    json resumedFor;
    HubSharingServices::Hooks hooks = HubSharingServices::hooks();
    hooks.resumeSyncWithPassword = [&](const secure_string& password, const json& ids) {
        resumedWith.assign(password.data(), password.size());
        resumedFor = ids;
        return json{{"success", true}};
    };
    HubSharingServices::install(hooks);

    EXPECT_TRUE(SharingDataHandler::instance().resolveVaultPassword(kVault, kTeam));
    EXPECT_EQ(resumedWith, derivedKeyHex());
    EXPECT_EQ(resumedFor, (json{{"vault_uuid", kVault}, {"team_id", kTeam}}));

    // A refused password leaves the vault to be locked.
    hub.answer("api/v1/sharing/vault/key/fetch/", json{{"vault_key", entry}});
    hub.answer("api/v1/sharing/vault/group/secret/fetch/",
               json{{"group_secret_key", group.encryptedPrivateKey},
                    {"group_member_secret", group.encryptedWrapKey}});
    hooks.resumeSyncWithPassword = [](const secure_string&, const json&) { return json{{"success", false}}; };
    HubSharingServices::install(hooks);
    EXPECT_FALSE(SharingDataHandler::instance().resolveVaultPassword(kVault, kTeam));
}

} // namespace
