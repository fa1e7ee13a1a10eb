#include "support/PasskeyVaultFixture.h"

#include "commands/items/ItemCommandServices.h"
#include "passkeys/PasskeyCacheLink.h"
#include "passkeys/PasskeyItemServices.h"

using namespace Ovelin;
using OvelinTest::PasskeyVaultFixture;

class PasskeyItemServicesTest : public PasskeyVaultFixture {
protected:
    void SetUp() override {
        PasskeyVaultFixture::SetUp();
        other = createVault("3c4d5e6f-7a8b-4c9d-8e0f-1a2b3c4d5e6f");
        ASSERT_TRUE(other);
        addItem(*vault, A);
        ItemCommandServices::reset();
        PasskeyCacheLink::reset();
    }
    void TearDown() override {
        ItemCommandServices::reset();
        PasskeyCacheLink::reset();
        other.reset();
        PasskeyVaultFixture::TearDown();
    }

    const std::string A = uid(1);
    std::shared_ptr<Vault> other;
};

TEST_F(PasskeyItemServicesTest, InstallKeepsTheOtherHooks) {
    bool scheduled = false;
    ItemCommandHooks hooks;
    hooks.scheduleSync = [&](const std::string&, const std::string&, int) { scheduled = true; };
    ItemCommandServices::install(std::move(hooks));
    PasskeyItemServices::install();
    ItemCommandServices::scheduleSync("v", "t", 5);
    EXPECT_TRUE(scheduled);
    const auto& installed = ItemCommandServices::hooks();
    EXPECT_TRUE(installed.passkeysOfItem && installed.deletePasskeysOfItems && installed.deletePasskey &&
                installed.relabelPasskey && installed.copyPasskey);
}

TEST_F(PasskeyItemServicesTest, ListsRelabelsAndDeletesThroughTheHooks) {
    ASSERT_TRUE(passkeys().addPasskey(field("older", A, "example.com", "u1", 100)));
    ASSERT_TRUE(passkeys().addPasskey(field("newer", A, "example.com", "u2", 200)));
    std::vector<std::string> uncached;
    PasskeyCacheLink::install({[&](Vault&, const std::string& uuid) {
                                   uncached.push_back(uuid);
                                   return true;
                               },
                               nullptr});

    nlohmann::json list = PasskeyItemServices::passkeysOfItem(*vault, A);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["uuid"], "newer");
    EXPECT_EQ(list[1]["uuid"], "older");
    for (const char* key :
         {"label", "relying_party_id", "relying_party_name", "user_handle", "user_display_name", "counter",
          "created_platform", "created_device", "created_app_version", "created_at"})
        EXPECT_TRUE(list[0].contains(key)) << key;
    EXPECT_FALSE(list[0].contains("private_key"));
    EXPECT_EQ(list[1]["created_at"], 100);

    PasskeyItemServices::relabelPasskey(*vault, "older", "Laptop");
    PasskeyItemServices::deletePasskey(*vault, "newer");
    EXPECT_EQ(uncached, std::vector<std::string>{"newer"}) << "a deleted passkey leaves the cache";
    list = PasskeyItemServices::passkeysOfItem(*vault, A);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["label"], "Laptop");

    PasskeyItemServices::deletePasskeysOfItems(*vault, {A});
    EXPECT_TRUE(PasskeyItemServices::passkeysOfItem(*vault, A).empty());
    EXPECT_EQ(queryInt(*vault, "SELECT COUNT(*) FROM passkeys WHERE length(private_key) > 0"), 0);
}

TEST_F(PasskeyItemServicesTest, CopiesAPasskeyToAnItemCopyUnlessTheTargetHoldsIt) {
    PasskeyField record = field("pk-1", A, "example.com", "u1", 100, true);
    record.label = "Phone";
    const std::string credentialId = record.passkey->credentialIdText();
    const auto der = record.passkey->keyPair->toDer();
    ASSERT_TRUE(passkeys().addPasskey(record));

    const std::string copy = uid(10);
    addItem(*other, copy);
    ASSERT_TRUE(PasskeyItemServices::copyPasskey(*vault, "pk-1", *other, copy));
    PasskeyManager& target = *other->passkeyManager();
    const auto metas = target.getPasskeysMetaForItem(copy);
    ASSERT_EQ(metas.size(), 1u);
    EXPECT_NE(metas[0].uuid, "pk-1") << "the copy has a uuid of its own";
    EXPECT_EQ(metas[0].label, "Phone");
    // Sealed again under the copy's own item key, whole.
    auto copied = target.getPasskeyWithCredId(credentialId);
    ASSERT_TRUE(copied && copied->keyPair);
    EXPECT_EQ(copied->keyPair->toDer(), der);
    EXPECT_TRUE(copied->hmacSecretWithUv);

    // The target holds the credential now: a second copy is refused.
    const std::string secondCopy = uid(11);
    addItem(*other, secondCopy);
    EXPECT_FALSE(PasskeyItemServices::copyPasskey(*vault, "pk-1", *other, secondCopy));
    EXPECT_EQ(target.getPasskeyCountForItem(secondCopy), 0);
    EXPECT_EQ(queryInt(*other, "SELECT COUNT(*) FROM passkeys"), 1);

    // Nothing to copy: an unknown or deleted passkey.
    EXPECT_FALSE(PasskeyItemServices::copyPasskey(*vault, "unknown", *other, secondCopy));
    ASSERT_TRUE(passkeys().deletePassKey("pk-1"));
    EXPECT_FALSE(PasskeyItemServices::copyPasskey(*vault, "pk-1", *other, secondCopy));
    // The source keeps its passkey row after a copy.
    EXPECT_EQ(queryInt(*vault, "SELECT COUNT(*) FROM passkeys"), 1);
}
