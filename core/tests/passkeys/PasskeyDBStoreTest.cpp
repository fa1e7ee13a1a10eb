#include "support/PasskeyVaultFixture.h"

#include "commands/items/ItemCommandServices.h"
#include "foundation/CommandException.h"
#include "passkeys/PasskeyCacheLink.h"
#include "passkeys/PasskeyDBStore.h"
#include "security/Base64.h"
#include "utils/DateUtils.h"

#include <functional>

using namespace Ovelin;
using OvelinTest::PasskeyVaultFixture;

namespace {

std::int32_t errorCodeOf(const std::function<void()>& call, std::string* message = nullptr) {
    try {
        call();
    } catch (const CommandException& e) {
        if (message)
            *message = e.what();
        return static_cast<std::int32_t>(e.toJson().value("error_code", 12345));
    }
    return 0;
}

} // namespace

class PasskeyDBStoreTest : public PasskeyVaultFixture {
protected:
    void SetUp() override {
        PasskeyVaultFixture::SetUp();
        addItem(*vault, A);
        ItemCommandServices::reset();
        PasskeyCacheLink::install({[this](Vault&, const std::string& uuid) {
                                       uncached.push_back(uuid);
                                       return true;
                                   },
                                   [this](Vault&, const std::string& itemUuid) {
                                       recached.push_back(itemUuid);
                                       return true;
                                   }});
    }
    void TearDown() override {
        PasskeyCacheLink::reset();
        ItemCommandServices::reset();
        PasskeyVaultFixture::TearDown();
    }

    std::unique_ptr<PasskeyDBStore> storeFor(const std::string& itemUuid) {
        auto store = std::make_unique<PasskeyDBStore>(std::vector<std::shared_ptr<Vault>>{vault}, vault);
        store->item() = vault->itemManager()->getItemForUuid(itemUuid);
        store->keyInfo().uuid = generateUuid();
        store->keyInfo().label = "Passkey";
        store->keyInfo().createdPlatform = "linux";
        store->keyInfo().createdDevice = "desk";
        return store;
    }

    // A login whose username field has the given value and deleted flag.
    void addItemWithUserName(const std::string& uuid, const std::string& userName, int deleted) {
        auto item = loginItem(uuid);
        item->fields.push_back(std::make_unique<ItemField>(
            uuid, 1, "Username", "username", SecureMemory::makeSecureString(userName.c_str()), deleted, 0, 1,
            1700000000, 1700000000, 0, 0, 0, 0));
        ASSERT_TRUE(vault->addItem(item));
    }

    std::string userNameOf(const std::string& uuid) {
        auto item = vault->itemManager()->getItemForUuid(uuid);
        for (const auto& field : item->fields)
            if (field->type == "username" && field->deleted == 0)
                return field->value->c_str();
        return "<none>";
    }

    const std::string A = uid(1);
    std::vector<std::string> uncached;
    std::vector<std::string> recached;
};

TEST_F(PasskeyDBStoreTest, SaveReplacesTheOlderPasskeyOfTheSameAccount) {
    PasskeyField older = field("older", A, "example.com", "user-1", 100);
    older.label = "My phone";
    ASSERT_TRUE(passkeys().addPasskey(older));
    ASSERT_TRUE(passkeys().addPasskey(field("other-user", A, "example.com", "user-2", 100)));
    ASSERT_TRUE(passkeys().addPasskey(field("other-site", A, "other.example", "user-1", 100)));

    auto store = storeFor(A);
    const std::string newUuid = store->keyInfo().uuid;
    auto passkey = PassKey::create("example.com", "Example", "user-1", "Ann");
    const PassKey* made = passkey.get();
    vault->setDirty(1, false);
    ASSERT_TRUE(store->savePasskey(passkey));

    EXPECT_FALSE(passkey) << "the store took the passkey";
    EXPECT_EQ(store->currentPasskey().get(), made);
    EXPECT_EQ(vault->getDirtyMask() & 0x100006u, 0x100006u);
    EXPECT_EQ(queryInt(*vault, "SELECT trashed FROM passkeys WHERE uuid='older'"), 1);
    EXPECT_EQ(uncached, std::vector<std::string>{"older"});
    EXPECT_EQ(recached, std::vector<std::string>{A});
    EXPECT_TRUE(store->keyInfo().replacedExisting);
    EXPECT_EQ(store->keyInfo().replacedPasskey,
              (nlohmann::json{
                  {"uuid", "older"}, {"item_uuid", A}, {"vault_uuid", "primary"}, {"team_id", "local"}}));
    EXPECT_EQ(passkeys().getPasskeyMeta(newUuid).label, "My phone") << "the new passkey takes the old label";
    EXPECT_EQ(passkeys().getPasskeyCountForItem(A), 3);
    EXPECT_GE(vault->itemManager()->getItemMetaForUuid(A)->field_updated_at, 1700000001);
    EXPECT_EQ(store->signCount(), 0);
}

TEST_F(PasskeyDBStoreTest, APasskeyNewerThanTheSaveEndsTheWalk) {
    ASSERT_TRUE(passkeys().addPasskey(field("older", A, "example.com", "user-1", 100)));
    const std::int64_t future = static_cast<std::int64_t>(currentTimeSeconds()) + 100000;
    ASSERT_TRUE(passkeys().addPasskey(field("future", A, "elsewhere.example", "x", future)));
    auto store = storeFor(A);
    auto passkey = PassKey::create("example.com", "Example", "user-1", "Ann");
    ASSERT_TRUE(store->savePasskey(passkey));
    EXPECT_FALSE(store->keyInfo().replacedExisting);
    EXPECT_EQ(queryInt(*vault, "SELECT trashed FROM passkeys WHERE uuid='older'"), 0);
    EXPECT_TRUE(uncached.empty());
}

TEST_F(PasskeyDBStoreTest, AnItemWithoutUserNameTakesThePasskeysUser) {
    struct Case {
        int item;
        std::string userName;
        int deleted;
        std::string expected;
    };
    const Case cases[] = {{10, "", 0, "Ann Example"}, {11, "old", 1, "Ann Example"}, {12, "kept", 0, "kept"}};
    for (const auto& c : cases) {
        const std::string uuid = uid(c.item);
        addItemWithUserName(uuid, c.userName, c.deleted);
        auto store = storeFor(uuid);
        auto passkey = PassKey::create("example.com", "Example", "u", "Ann Example");
        ASSERT_TRUE(store->savePasskey(passkey));
        EXPECT_EQ(userNameOf(uuid), c.expected) << c.item;
    }
}

TEST_F(PasskeyDBStoreTest, SavesIntoANewItem) {
    int counted = 0;
    ItemCommandHooks hooks;
    hooks.logItemsCount = [&] { ++counted; };
    ItemCommandServices::install(std::move(hooks));
    const std::string uuid = uid(20);
    auto store = storeFor(uuid);
    ASSERT_FALSE(store->item());
    store->item() = loginItem(uuid);
    store->keyInfo().isNewItem = true;
    auto passkey = PassKey::create("example.com", "Example", "u", "Ann");
    ASSERT_TRUE(store->savePasskey(passkey));
    EXPECT_TRUE(vault->itemManager()->getItemMetaForUuid(uuid));
    EXPECT_EQ(passkeys().getPasskeyCountForItem(uuid), 1);
    EXPECT_EQ(counted, 1);
}

TEST_F(PasskeyDBStoreTest, RefusedSavesSayWhy) {
    const std::string trashedItem = uid(30);
    addItem(*vault, trashedItem);
    ASSERT_TRUE(exec(*vault, "UPDATE item SET trashed = 1 WHERE uuid='" + trashedItem + "'"));
    struct Case {
        const char* name;
        std::function<void(PasskeyDBStore&)> setUp;
        std::int32_t code;
        const char* message;
    };
    const Case cases[] = {
        {"no target vault", [](PasskeyDBStore& s) { s.setTargetVault(nullptr); }, -972,
         "Vault not accessible!"},
        {"trashed item",
         [&](PasskeyDBStore& s) { s.item() = vault->itemManager()->getItemForUuid(trashedItem); }, -969,
         "Item does not exist!"},
        {"no item row to seal with", [&](PasskeyDBStore& s) { s.item() = loginItem(uid(31)); }, -1,
         "Passkey creation failed."},
    };
    for (const auto& c : cases) {
        auto store = storeFor(A);
        c.setUp(*store);
        auto passkey = PassKey::create("example.com", "Example", "u", "Ann");
        std::string message;
        EXPECT_EQ(errorCodeOf([&] { store->savePasskey(passkey); }, &message), c.code) << c.name;
        EXPECT_EQ(message, c.message) << c.name;
        EXPECT_TRUE(passkey) << c.name << ": the caller keeps its passkey";
    }
    std::unique_ptr<PassKey> none;
    std::string message;
    EXPECT_EQ(errorCodeOf([&] { storeFor(A)->savePasskey(none); }, &message), -1);
    EXPECT_EQ(message, "Passkey is null.");

    vault->setReadOnly(true);
    auto passkey = PassKey::create("example.com", "Example", "u", "Ann");
    EXPECT_EQ(errorCodeOf([&] { storeFor(A)->savePasskey(passkey); }), -968);
    EXPECT_EQ(errorCodeOf([&] { storeFor(A)->savePasskeyField(field("f", A)); }), -968);
    vault->setReadOnly(false);
    EXPECT_EQ(passkeys().getPasskeyCountForItem(A), 0);
    EXPECT_FALSE(storeFor(A)->savePasskeyField(std::nullopt));
}

TEST_F(PasskeyDBStoreTest, SavesAPasskeyRecordWithItsItem) {
    auto store = storeFor(A);
    std::optional<PasskeyField> record = field("imported", A, "example.com", "user-1", 500);
    vault->setDirty(1, false);
    EXPECT_TRUE(store->savePasskeyField(record));
    EXPECT_EQ(passkeys().getPasskeyMeta("imported").created_at, 500);
    EXPECT_EQ(recached, std::vector<std::string>{A});
    EXPECT_EQ(vault->getDirtyMask() & 0x100006u, 0x100006u);
}

TEST_F(PasskeyDBStoreTest, SearchesTheOpenVaultsInOrder) {
    auto second = createVault("4d5e6f7a-8b9c-4d0e-9f1a-2b3c4d5e6f7a");
    const std::string B = uid(2);
    addItem(*second, B);
    PasskeyField inFirst = field("in-first", A, "example.com", "u1", 100);
    PasskeyField inSecond = field("in-second", B, "example.com", "u2", 200);
    PasskeyField onlyAssociated = field("assoc", B, "other.net", "u3", 300);
    onlyAssociated.passkey->associatedDomains = {"sub.example.com"};
    const std::string firstId = inFirst.passkey->credentialIdText();
    const std::string secondId = inSecond.passkey->credentialIdText();
    std::vector<std::uint8_t> secondBytes(inSecond.passkey->credentialId->data,
                                          inSecond.passkey->credentialId->data +
                                              inSecond.passkey->credentialId->length);
    ASSERT_TRUE(passkeys().addPasskey(inFirst));
    ASSERT_TRUE(second->passkeyManager()->addPasskey(inSecond));
    ASSERT_TRUE(second->passkeyManager()->addPasskey(onlyAssociated));

    PasskeyDBStore store({vault, second});
    EXPECT_TRUE(store.getPasskey("in-second"));
    EXPECT_TRUE(store.getPasskeyWithCredId(secondId));
    const PasskeyLocation location = store.findPasskeyLocation(secondId);
    EXPECT_EQ(location.passkeyUuid + "|" + location.itemUuid + "|" + location.vaultUuid + "|" +
                  location.teamId,
              "in-second|" + B + "|" + second->getUuid() + "|local");
    EXPECT_TRUE(store.findPasskeyLocation("unknown").passkeyUuid.empty());

    const nlohmann::json byParty = store.findPasskeysForRelyingParty("example.com");
    ASSERT_TRUE(byParty.is_array());
    ASSERT_EQ(byParty.size(), 2u);
    EXPECT_EQ(byParty[0]["uuid"], A);
    EXPECT_EQ(byParty[0]["passkey"]["uuid"], "in-first");
    EXPECT_EQ(byParty[1]["passkey"]["uuid"], "in-second");
    EXPECT_TRUE(store.findPasskeysForRelyingParty("").is_null());
    EXPECT_TRUE(store.findPasskeysForRelyingParty("sub.example.com").is_null()) << "associated domains only";

    const nlohmann::json byCredential =
        store.findPasskeysForCredentials({{"public-key", secondBytes, {}}, {"public-key", {1, 2, 3}, {}}});
    ASSERT_EQ(byCredential.size(), 1u);
    EXPECT_EQ(byCredential[0]["uuid"], B);
    EXPECT_EQ(byCredential[0]["passkey"]["user_handle"], "u2");

    // A closed vault is skipped by uuid, but ends a search by credential.
    vault->close();
    EXPECT_TRUE(store.getPasskey("in-second"));
    EXPECT_FALSE(store.getPasskeyWithCredId(secondId));
    EXPECT_FALSE(store.getPasskeyWithCredId(firstId));
    EXPECT_TRUE(PasskeyDBStore({second}).getPasskeyWithCredId(secondId));
}
