#include "support/CacheFixture.h"

#include "cache/AutoFillPkgCacheMgr.h"
#include "cache/LoginCacheManager.h"
#include "commands/Core.h"
#include "commands/TeamManager.h"
#include "commands/entities/EntityServices.h"
#include "commands/items/ItemCommandServices.h"
#include "commands/items/ItemVaultWrites.h"
#include "items/ItemManager.h"
#include "items/ItemParser.h"
#include "security/MemoryCipher.h"
#include "security/SecureSettings.h"
#include "vault/VaultManager.h"

using namespace Ovelin;
using namespace Ovelin::CacheTesting;

namespace {

const char* const kTables[] = {"cache_mgr_items_data", "cache_mgr_domains_data", "cache_mgr_packages_data",
                               "cache_mgr_passkey_data"};

std::string list(const std::vector<std::string>& uuids) {
    return nlohmann::json(uuids).dump();
}

// Field uids follow makeItem: 10, 11, 12, ... in field order.
nlohmann::json updateJson(const std::vector<TestField>& fields) {
    nlohmann::json list = nlohmann::json::array();
    int uid = 10;
    for (const auto& field : fields)
        list.push_back({{"item_field_uid", uid++},
                        {"type", field.type},
                        {"label", field.type},
                        {"value", MemoryCipher::instance().encrypt(secure_string(field.value.c_str()))}});
    return {{"title", "Edited"}, {"fields", list}};
}

} // namespace

class VaultCacheTest : public CacheFixture {
protected:
    void SetUp() override {
        CacheFixture::SetUp();
        vault = createVault("primary");
        login = vault->loginCacheManager();
        ASSERT_TRUE(login);
    }

    void edit(const std::string& itemUuid, const std::vector<TestField>& fields) {
        auto item = vault->itemManager()->getItemForUuid(itemUuid);
        ASSERT_TRUE(item);
        std::string error;
        bool changed = false;
        item = ItemParser::parseItemJSONForUpdate(std::move(item), updateJson(fields), error, changed, false);
        ASSERT_TRUE(item) << error;
        ASSERT_TRUE(vault->updateItem(item)) << vault->itemManager()->getLastError();
    }

    std::int64_t rowsOf(const std::string& vaultUuid) {
        std::int64_t total = 0;
        for (const char* table : kTables)
            total += countRows(table, vaultUuid);
        return total;
    }

    std::shared_ptr<Vault> vault;
    LoginCacheManager* login = nullptr;
};

// Adding and updating items through the vault keeps the lookups right
// without a fill: a replaced URL's site no longer offers the item, and a
// changed password no longer counts as saved.
TEST_F(VaultCacheTest, ItemWritesKeepTheLookupsCurrent) {
    const std::string mail = uuid(1), shop = uuid(2);
    ASSERT_TRUE(vault->addItem(
        makeItem(mail, {{"username", "ann"}, {"password", "p1"}, {"url", "https://mail.example.com"}})));
    std::vector<std::unique_ptr<Item>> batch;
    batch.push_back(makeItem(
        shop, {{"username", "bob"}, {"url", "https://shop.example.com"}, {".Android#", "com.example.shop"}}));
    batch.push_back(makeItem(uuid(3), {{"url", "https://only-a-site.net"}}));
    ASSERT_TRUE(vault->addItems(batch));

    EXPECT_EQ(login->getMatchingItems("example.com", "ann", "p1"), 2);
    EXPECT_EQ(login->getItemsForDomainAndUsername("example.com", ""), (std::vector<std::string>{shop, mail}));
    EXPECT_EQ(login->getItemsForDomainAndUsername("only-a-site.net", ""), std::vector<std::string>{uuid(3)});
    EXPECT_TRUE(login->isPasswordSavedForDomain("example.com", "p1"));
    AutoFillPkgCacheMgr& packages = *vault->packageCacheManager();
    EXPECT_EQ(packages.getMatchingItems("com.example.shop", "bob", ""), 1);
    EXPECT_EQ(packages.getItemsForPackageAndUsername("com.example.shop", "bob"),
              std::vector<std::string>{shop});

    edit(mail, {{"username", "ann"}, {"password", "p2"}, {"url", "https://www.other.org/login"}});
    EXPECT_EQ(domainRow("example.com", "primary"), list({shop}));
    EXPECT_EQ(login->getMatchingItems("other.org", "ann", "p2"), 2);
    EXPECT_EQ(login->getMatchingItems("other.org", "ann", "p1"), 1);
    EXPECT_FALSE(login->isPasswordSavedForDomain("example.com", "p1"));

    // The last item of a site leaves no row behind.
    edit(shop, {{"username", "bob"}, {"url", "https://elsewhere.io"}, {".Android#", "com.example.shop"}});
    EXPECT_EQ(domainRow("example.com", "primary"), "<none>");
    EXPECT_EQ(packages.getMatchingItems("com.example.shop", "bob", ""), 1);
}

// The item commands reach the caches through their hooks, which the core
// installs when it starts.
TEST_F(VaultCacheTest, ItemCommandHooksUseTheVaultCaches) {
    Core::instance();
    const ItemCommandHooks& hooks = ItemCommandServices::hooks();
    ASSERT_TRUE(hooks.removeFromCache && hooks.updateCache && hooks.packageCacheMatch &&
                hooks.loginCacheMatch);
    const std::string item = uuid(1);
    storeQuietly(*vault, makeItem(item, {{"username", "ann"},
                                         {"password", "p1"},
                                         {"url", "https://example.com"},
                                         {".Android#", "com.example"}}));

    hooks.updateCache(*vault, {item});
    const auto byHost =
        hooks.loginCacheMatch(*vault, "example.com", secure_string("ann"), secure_string("p1"));
    EXPECT_EQ(byHost.level, 2);
    EXPECT_EQ(byHost.itemUuids, std::vector<std::string>{item});
    const auto byApp =
        hooks.packageCacheMatch(*vault, "com.example", secure_string("ann"), secure_string("x"));
    ASSERT_TRUE(byApp);
    EXPECT_EQ(byApp->level, 1);
    EXPECT_EQ(byApp->itemUuids, std::vector<std::string>{item});
    EXPECT_EQ(
        hooks.loginCacheMatch(*vault, "example.com", secure_string("carl"), secure_string("x")).itemUuids,
        std::vector<std::string>{});

    // Trashed: gone from every table; restored: back.
    hooks.removeFromCache(*vault, {item});
    EXPECT_EQ(rowsOf("primary"), 0);
    EXPECT_EQ(hooks.loginCacheMatch(*vault, "example.com", secure_string("ann"), secure_string("p1")).level,
              0);
    hooks.updateCache(*vault, {item});
    EXPECT_EQ(
        hooks.packageCacheMatch(*vault, "com.example", secure_string("ann"), secure_string("p1"))->level, 2);

    // An edit through the item commands moves the item to its new site and
    // forgets the password it no longer holds.
    auto stored = vault->itemManager()->getItemForUuid(item);
    ASSERT_TRUE(stored);
    std::string error;
    bool changed = false;
    stored = ItemParser::parseItemJSONForUpdate(std::move(stored),
                                                updateJson({{"username", "ann"},
                                                            {"password", ""},
                                                            {"url", "https://new.org"},
                                                            {".Android#", "com.example"}}),
                                                error, changed, false);
    ASSERT_TRUE(stored) << error;
    ASSERT_TRUE(ItemVaultWrites::updateItem(vault, stored));
    EXPECT_EQ(domainRow("example.com", "primary"), "<none>");
    EXPECT_EQ(hooks.loginCacheMatch(*vault, "new.org", secure_string("ann"), secure_string("p1")).level, 1);
    EXPECT_FALSE(login->isPasswordSavedForDomain("new.org", "p1"));
}

// Erasing a vault's data, removing a vault from its team and the team
// leaving all take the vaults' rows along; other vaults keep theirs.
TEST_F(VaultCacheTest, RowsGoWithTheVault) {
    storeQuietly(*vault, makeItem(uuid(1), {{"username", "ann"}, {"url", "https://example.com"}}));
    addPasskey(*vault, uuid(50), uuid(1), "example.com");
    login->updateCacheForItems({uuid(1)});
    ASSERT_EQ(rowsOf("primary"), 3);
    vault->deleteAll();
    EXPECT_EQ(rowsOf("primary"), 0);

    forgetVaults();
    vault.reset();
    VaultManager team("primary", "primary", "local");
    team.setRootFolder(root.string() + "/Team", "primary");
    auto primary =
        team.createPrimaryVault(VaultParams("primary", "local"), secure_string("master"), nullptr, 2);
    ASSERT_TRUE(primary);
    const std::string secondUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
    const std::string thirdUuid = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
    auto second = team.createVault(VaultParams(secondUuid, "local"), secure_string("master"), nullptr, 2);
    auto third = team.createVault(VaultParams(thirdUuid, "local"), secure_string("master"), nullptr, 2);
    ASSERT_TRUE(second && third);
    for (const auto& v : {primary, second, third})
        ASSERT_TRUE(v->addItem(makeItem(uuid(2), {{"username", "bob"}, {"url", "https://example.org"}})));
    ASSERT_EQ(rowsOf(secondUuid), 2);

    ASSERT_TRUE(team.removeVault(secondUuid));
    EXPECT_EQ(rowsOf(secondUuid), 0);
    EXPECT_EQ(rowsOf("primary"), 2);

    third->close();
    team.removeAllVaults();
    EXPECT_EQ(rowsOf(thirdUuid), 0);
    EXPECT_EQ(rowsOf("primary"), 0);
}

// Changing the matching mode rebuilds every open vault's domain rows under
// the new mode; the settings command reaches the caches through the hook the
// core installs.
TEST_F(VaultCacheTest, MatchingModeChangeRebuildsEveryOpenVault) {
    forgetVaults();
    vault.reset();
    Core::instance();
    TeamManager& teams = TeamManager::instance();
    teams.clear();
    auto team = teams.addTeam("local");
    ASSERT_TRUE(team);
    auto primary =
        team->createPrimaryVault(VaultParams("primary", "local"), secure_string("master"), nullptr, 2);
    const std::string secondUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
    auto second = team->createVault(VaultParams(secondUuid, "local"), secure_string("master"), nullptr, 2);
    ASSERT_TRUE(primary && second);
    for (const auto& v : {primary, second})
        ASSERT_TRUE(v->addItem(makeItem(uuid(1), {{"url", "https://www.shop.example.com"}})));
    ASSERT_EQ(domainRow("example.com", secondUuid), list({uuid(1)}));

    SecureSettings::instance().setIntValueForKey("SP_BROWSER_KEY_MATCH_HOSTNAME_ON_AUTOFILL", 1);
    EntityServices::refreshLoginCaches(true);
    ASSERT_TRUE(deliverNextCompletion());
    ASSERT_TRUE(deliverNextCompletion());
    for (const std::string& v : {std::string("primary"), secondUuid}) {
        EXPECT_EQ(domainRow("example.com", v), "<none>") << v;
        EXPECT_EQ(domainRow("www.shop.example.com", v), list({uuid(1)})) << v;
        EXPECT_EQ(domainRow("shop.example.com", v), list({uuid(1)})) << v;
    }
    EXPECT_GT(second->loginCacheManager()->getLastUpdatedAt(), 1u);

    // Without a reset the fill only catches up.
    team->refreshLoginCaches(false);
    ASSERT_TRUE(deliverNextCompletion());
    ASSERT_TRUE(deliverNextCompletion());
    EXPECT_EQ(domainRow("shop.example.com", secondUuid), list({uuid(1)}));
    primary.reset();
    second.reset();
    teams.clear();
}
