#include "support/VaultFixture.h"

#include "vault/IdentityManager.h"
#include "vault/LogsManager.h"
#include "vault/VaultSettings.h"

using namespace Ovelin;
using OvelinTest::VaultFixture;

class VaultSettingsTest : public VaultFixture {
protected:
    void SetUp() override {
        VaultFixture::SetUp();
        vault = createVault("primary");
        settings = vault->vaultSettings();
    }
    std::shared_ptr<Vault> vault;
    VaultSettings* settings = nullptr;
};

TEST_F(VaultSettingsTest, ValuesAreSealedAndScopedByVaultKey) {
    ASSERT_TRUE(settings->setStringForKey("k", pw("first"), "primary"));
    ASSERT_TRUE(settings->setStringForKey("k", pw("second"), "primary"));
    ASSERT_TRUE(settings->setStringForKey("k", pw("other"), "0f8fad5b-d9cb-469f-a165-70867728950e"));
    EXPECT_STREQ(settings->getStringForKey("k", "primary")->c_str(), "second");
    EXPECT_STREQ(settings->getStringForKey("k", "0f8fad5b-d9cb-469f-a165-70867728950e")->c_str(), "other");
    EXPECT_EQ(queryInt(*vault, "SELECT count(*) FROM preferences WHERE key='k' AND vault='primary'"), 1);
    // Stored as cipher text, never as the value itself.
    EXPECT_EQ(queryInt(*vault, "SELECT count(*) FROM preferences WHERE instr(value, 'second') > 0"), 0);
    EXPECT_EQ(queryInt(*vault, "SELECT length(value) FROM preferences WHERE key='k' AND vault='primary'"),
              6 + 16);

    EXPECT_FALSE(settings->setStringForKey("k", pw(""), "primary"));
    EXPECT_STREQ(settings->getStringForKey("k", "primary")->c_str(), "second");
    EXPECT_EQ(settings->getStringForKey("absent", "primary"), nullptr);
    EXPECT_STREQ(settings->getStringForKey("absent", "primary", "0")->c_str(), "0");
}

TEST_F(VaultSettingsTest, NumbersReadLikeTheirDecimalText) {
    struct Case {
        const char* stored;
        std::int32_t expected;
    } cases[] = {{"42", 42},
                 {"-7", -7},
                 {"12abc", 12},
                 {"abc", 0},
                 {"-", 0},
                 {"2147483648", 0},
                 {"2147483647", 2147483647}};
    for (const Case& c : cases) {
        ASSERT_TRUE(settings->setStringForKey("n", pw(c.stored), "primary"));
        EXPECT_EQ(settings->getIntForKey("n", "primary"), c.expected) << c.stored;
    }
    EXPECT_EQ(settings->getIntForKey("missing", "primary"), 0);
    ASSERT_TRUE(settings->setUInt64ForKey("u", 18446744073709551615ull, "primary"));
    EXPECT_STREQ(settings->getStringForKey("u", "primary")->c_str(), "18446744073709551615");
}

TEST_F(VaultSettingsTest, ForcedPreferenceWritesReachReadOnlyVaults) {
    vault->setReadOnly(true);
    EXPECT_TRUE(settings->setIntForKey("vault_read_only", 1, "primary"));
    EXPECT_FALSE(settings->removeValueForKey("vault_read_only", "primary"));
    EXPECT_FALSE(settings->addNewSharedPassword("t", pw("p")));
}

TEST_F(VaultSettingsTest, SampleItemUuidsComeBackAsAList) {
    EXPECT_TRUE(settings->getSampleItemUUIDs().empty());
    nlohmann::json mine = {"c"};
    ASSERT_TRUE(settings->setStringForKey("sample_items_uuids", pw(R"(["a","b') OR 1=1 --"])"), "primary"));
    ASSERT_TRUE(settings->appendJsonArrayForKey("sample_items_uuids", mine, "primary"));
    EXPECT_EQ(settings->getSampleItemUUIDs(), (std::vector<std::string>{"c", "a", "b') OR 1=1 --"}));
    ASSERT_TRUE(settings->setStringForKey("sample_items_uuids", pw(R"({"a":1})"), "primary"));
    EXPECT_THROW(settings->getSampleItemUUIDs(), nlohmann::json::type_error);
}

TEST_F(VaultSettingsTest, SharedPasswordsAreSoftDeleted) {
    ASSERT_TRUE(settings->addNewSharedPassword("Family", pw("pass-1")));
    ASSERT_TRUE(settings->addNewSharedPassword("Work", pw("pass-2")));
    auto list = settings->getAllSharedPasswords();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_NE(list[0]["value"], "pass-1");
    EXPECT_FALSE(settings->deleteSharedPasswords({}));
    EXPECT_TRUE(settings->deleteSharedPasswords({"no-such-uuid"}));
    ASSERT_TRUE(settings->deleteSharedPasswords({list[0]["uuid"].get<std::string>()}));
    EXPECT_EQ(settings->getAllSharedPasswordsOnly().size(), 1u);
    EXPECT_EQ(queryInt(*vault, "SELECT count(*) FROM share_info WHERE deleted=1 AND value=''"), 1);
}

TEST_F(VaultSettingsTest, IdentityAndLogRows) {
    IdentityManager identity(vault.get());
    EXPECT_EQ(identity.getDataBaseUUID(), vault->getIdentityUuid());
    EXPECT_FALSE(identity.createIdentities().first) << "a second identity row is refused";
    auto [restored, data] = identity.restoreIdentities();
    EXPECT_TRUE(restored);
    EXPECT_EQ(data.Info->length, 44);

    auto other = createVault("0f8fad5b-d9cb-469f-a165-70867728950e");
    EXPECT_NE(IdentityManager(other.get()).getDataBaseUUID(), vault->getIdentityUuid());

    LogsManager logs(vault.get());
    ASSERT_TRUE(logs.createTables());
    EXPECT_TRUE(logs.addEventForVault("created", "{}", "v1", ""));
    EXPECT_TRUE(logs.addEventForVault("removed", "{}", "v1", "acme"));
    EXPECT_EQ(queryText(*vault, "SELECT team_id FROM logs WHERE event='created'"), "");
    EXPECT_EQ(queryInt(*vault, "SELECT count(DISTINCT uuid) FROM logs"), 2);
}
