// The item commands through the real dispatcher, with the passkey functions
// installed as the core installs them at start.

#include "core/tests/commands/ItemCommandFixture.h"

#include "passkeys/PassKey.h"
#include "passkeys/PasskeyField.h"
#include "passkeys/PasskeyItemServices.h"
#include "passkeys/PasskeyManager.h"
#include "vault/SqlStatement.h"

namespace Ovelin::Testing {
namespace {

class PasskeyCommandsTest : public ItemCommandFixture {
protected:
    void SetUp() override {
        ItemCommandFixture::SetUp();
        installPasskeyServices(Core::instance());
    }

    nlohmann::json base(const std::shared_ptr<Vault>& vault) {
        return {{"vault_uuid", vault->getUuid()}, {"team_id", vault->getTeamId()}};
    }

    // Stores a new credential with the item and answers its credential id.
    std::string addPasskey(const std::shared_ptr<Vault>& vault, const std::string& item,
                           const std::string& uuid, std::int64_t createdAt) {
        PasskeyField record;
        record.uuid = uuid;
        record.item_uuid = item;
        record.created_platform = "linux";
        record.created_device = "desk";
        record.created_at = createdAt;
        record.passkey = std::move(*PassKey::create("mail.example.com", "Mail", "ann-id", "Ann"));
        const std::string credentialId = record.passkey->credentialIdText();
        EXPECT_TRUE(vault->passkeyManager()->addPasskey(record));
        return credentialId;
    }

    nlohmann::json transfer(const std::string& action, const std::shared_ptr<Vault>& target,
                            const std::string& uuid, const std::shared_ptr<Vault>& source) {
        return run(action, {{"vault_uuid", target->getUuid()},
                            {"team_id", target->getTeamId()},
                            {"active_vault", "all"},
                            {"active_team", "local"},
                            {"item_meta_list",
                             {{{"uuid", uuid},
                               {"vault_uuid", source->getUuid()},
                               {"team_id", source->getTeamId()},
                               {"category", "login"}}}}});
    }

    static std::int64_t count(Vault& vault, const std::string& where) {
        std::int64_t value = -1;
        vault.executeRead([&](sqlite3* db) {
            SqlStatement select(db, "SELECT COUNT(*) FROM passkeys WHERE " + where);
            if (select.step())
                value = select.int64(0);
        });
        return value;
    }
};

TEST_F(PasskeyCommandsTest, ReadingAndEditingAnItemReachItsStoredPasskeys) {
    const auto uuid = login(primary, "Mail", "ann", "pw", "https://mail.example.com");
    addPasskey(primary, uuid, "pk-old", 100);
    addPasskey(primary, uuid, "pk-new", 200);

    auto data = base(primary);
    data["uuid"] = uuid;
    const auto item = run("get_item", data).at("item");
    ASSERT_EQ(item.at("passkey_fields").size(), 2u);
    EXPECT_EQ(item.at("passkey_fields")[0].at("uuid"), "pk-new");
    EXPECT_EQ(item.at("passkey_fields")[1].at("relying_party_id"), "mail.example.com");

    // The editor keeps pk-new under a new label and leaves pk-old out.
    auto update = base(primary);
    update["item"] = item;
    update["item"]["passkey_fields"] = {{{"uuid", "pk-new"}, {"label", "Laptop"}}};
    ASSERT_EQ(run("update", update).at("success"), true);
    const auto metas = primary->passkeyManager()->getPasskeysMetaForItem(uuid);
    ASSERT_EQ(metas.size(), 1u);
    EXPECT_EQ(metas[0].uuid, "pk-new");
    EXPECT_EQ(metas[0].label, "Laptop");
    EXPECT_EQ(count(*primary, "uuid='pk-old' AND deleted=1 AND length(private_key)=0"), 1);
}

TEST_F(PasskeyCommandsTest, CopiesCarryAPasskeyOncePerVaultAndMovesDeleteTheSource) {
    const auto uuid = login(primary, "Mail", "ann", "pw", "https://mail.example.com");
    const std::string credentialId = addPasskey(primary, uuid, "pk-1", 100);
    const auto der = primary->passkeyManager()->getPasskey("pk-1")->keyPair->toDer();

    ASSERT_EQ(transfer("copy_items_to_vault", second, uuid, primary).at("copied_or_moved_items"), 1);
    auto copied = second->passkeyManager()->getPasskeyWithCredId(credentialId);
    ASSERT_TRUE(copied && copied->keyPair) << "the copy opens under its own item's key";
    EXPECT_EQ(copied->keyPair->toDer(), der);
    EXPECT_EQ(count(*second, "uuid='pk-1'"), 0) << "the copy has a new uuid";

    // The target already holds the credential: the second copy comes without it.
    ASSERT_EQ(transfer("copy_items_to_vault", second, uuid, primary).at("copied_or_moved_items"), 1);
    EXPECT_EQ(second->itemManager()->getAllItemMetas().size(), 2u);
    EXPECT_EQ(count(*second, "1"), 1);

    ASSERT_EQ(transfer("move_items_to_vault", second, uuid, primary).at("copied_or_moved_items"), 1);
    EXPECT_EQ(count(*primary, "uuid='pk-1' AND deleted=1 AND length(private_key)=0"), 1);
    EXPECT_EQ(count(*second, "deleted=0"), 1);
}

} // namespace
} // namespace Ovelin::Testing
