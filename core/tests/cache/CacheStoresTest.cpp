#include "support/CacheFixture.h"

#include "cache/CacheSupport.h"
#include "cache/DomainCacheStore.h"
#include "cache/ItemCacheStore.h"
#include "cache/LoginCacheManager.h"
#include "cache/PackageCacheStore.h"
#include "cache/PasskeyCacheManager.h"
#include "cache/PasskeyCacheStore.h"
#include "security/SafeQL.h"
#include "security/SecureSettings.h"

using namespace Ovelin;
using namespace Ovelin::CacheTesting;

namespace {

std::string hashes(const std::vector<std::string>& texts, bool prefixes) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& text : texts)
        list.push_back(prefixes ? CacheSupport::passwordPrefix(text) : CacheSupport::sha1Hex(text));
    return list.dump();
}

std::int64_t nowSeconds() {
    return static_cast<std::int64_t>(currentTimeSeconds());
}

} // namespace

class CacheStoresTest : public CacheFixture {
protected:
    void SetUp() override {
        CacheFixture::SetUp();
        vault = createVault("primary");
    }
    std::shared_ptr<Vault> vault;
};

// The credential questions: one item must hold both the user name and the
// password's prefix for a full match; user names compare exactly.
TEST_F(CacheStoresTest, CredentialMatchingOverAnItemList) {
    ItemCacheStore store(vault.get());
    const std::string A = "a", B = "b", C = "c", D = "d";
    ASSERT_TRUE(store.addCacheItem({
        {A, "primary", "local", hashes({"ann"}, false), hashes({"p1"}, true), nowSeconds()},
        {B, "primary", "local", hashes({"bob"}, false), "[]", nowSeconds()},
        {C, "primary", "local", "[]", hashes({"p2"}, true), nowSeconds()},
        {D, "primary", "local", hashes({"ann@example.com", "ann"}, false), hashes({"p3"}, true),
         nowSeconds()},
    }));
    EXPECT_EQ(CacheSupport::passwordPrefix("p1").size(), 5u);

    struct Case {
        std::string user, password, items;
        int level;
    };
    const Case cases[] = {
        {"ann", "p1", R"(["a"])", 2},
        {"ann", "p2", R"(["a","c"])", 1}, // user name and password held by different items
        {"", "p2", R"(["a","c"])", 2},    // no user name: the password alone decides
        {"ann", "", R"(["a"])", 1},       // no password never gives 2
        {"Ann", "p1", R"(["a"])", 0},     // user names compare exactly
        {"ann", "p3", R"(["a","d"])", 2}, // a later item holds both
        {"bob", "p1", R"(["a","b"])", 1},
        {"ann", "p1", "[]", 0},
        {"ann", "p1", R"(["unknown"])", 0},
        {"ann", "p1", "not json", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(store.getCredentialMatchLevel(c.user, c.password, c.items), c.level)
            << c.user << "/" << c.password << " over " << c.items;

    EXPECT_EQ(store.getItemsUUIDWithUserName("ann", R"(["a","b","d"])"), (std::vector<std::string>{D, A}));
    EXPECT_EQ(store.getItemsUUIDWithUserName("", R"(["a","b"])"), (std::vector<std::string>{B, A}));
    EXPECT_TRUE(store.getItemsUUIDWithUserName("carl", R"(["a","b"])").empty());
    EXPECT_TRUE(store.isPasswordUsedInItems("p2", R"(["a","c"])"));
    EXPECT_FALSE(store.isPasswordUsedInItems("p2", R"(["a","b"])"));
    EXPECT_FALSE(store.isPasswordUsedInItems("", R"(["a","c"])"));

    // Rows are per vault and team: another vault's store sees none of them.
    auto other = createVault(uuid(90));
    EXPECT_EQ(ItemCacheStore(other.get()).getCredentialMatchLevel("ann", "p1", R"(["a"])"), 0);
    EXPECT_TRUE(store.removeCacheItem({A, C}));
    EXPECT_EQ(store.getCredentialMatchLevel("ann", "p1", R"(["a","d"])"), 1);
    EXPECT_EQ(store.getCacheItemDataByColumn(C, "password_hashes"), "[]");
}

// Domain and package lists merge the same way: stored order kept, each uuid
// once, and rows that become empty are removed.
TEST_F(CacheStoresTest, DomainAndPackageListsMergeAndEmptyRowsGo) {
    DomainCacheStore domains(vault.get());
    PackageCacheStore packages(vault.get());
    struct Case {
        std::string stored; // "" means no row
        std::string change;
        bool add;
        std::string result;
    };
    const Case cases[] = {
        {R"(["a"])", R"(["b","a","b"])", true, R"(["a","b"])"},
        {"", R"(["b","a","b"])", true, R"(["b","a"])"},
        {R"(["u2"])", R"(["u1","u1","u2"])", true, R"(["u2","u1"])"},
        {R"(["a","b","a"])", R"(["a"])", false, R"(["b"])"},
        {R"(["a","b"])", R"(["a","b"])", false, "[]"},
        {"", R"(["a"])", false, "[]"},
        {"damaged", R"(["a"])", true, R"(["a"])"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string key = "site" + std::to_string(n++) + ".example";
        if (!c.stored.empty()) {
            ASSERT_TRUE(domains.addOrUpdateDomainItem({{key, c.stored, "primary", "local", nowSeconds()}}));
            ASSERT_TRUE(packages.addOrUpdatePackageItem({{key, c.stored, "primary", "local", nowSeconds()}}));
        }
        EXPECT_EQ(c.add ? domains.addItemsToDomain(key, c.change)
                        : domains.removeItemsFromDomain(key, c.change),
                  c.result)
            << c.stored << (c.add ? " + " : " - ") << c.change;
        EXPECT_EQ(c.add ? packages.addItemsToPackage(key, c.change)
                        : packages.removeItemsFromPackage(key, c.change),
                  c.result)
            << c.stored << (c.add ? " + " : " - ") << c.change;
    }

    // A row written again is replaced; a row left with "[]" goes with the
    // next clean-up, whatever vault wrote it.
    ASSERT_TRUE(
        domains.addOrUpdateDomainItem({{"gone.example", "[]", uuid(90), "local", nowSeconds()},
                                       {"kept.example", R"(["x"])", "primary", "local", nowSeconds()},
                                       {"kept.example", R"(["y"])", "primary", "local", nowSeconds()}}));
    ASSERT_TRUE(domains.deleteDoaminsNoItems());
    EXPECT_EQ(domainRow("gone.example", uuid(90)), "<none>");
    EXPECT_EQ(domains.getDomainItem("kept.example"), R"(["y"])");
    ASSERT_TRUE(packages.addOrUpdatePackageItem({{"com.empty", "[]", "primary", "local", nowSeconds()}}));
    ASSERT_TRUE(packages.deletePkgWithNoItems());
    EXPECT_EQ(packageRow("com.empty", "primary"), "<none>");
    // Package names compare exactly.
    ASSERT_TRUE(packages.addOrUpdatePackageItem({{"com.App", R"(["x"])", "primary", "local", nowSeconds()}}));
    EXPECT_EQ(packages.getPackageItem("com.app"), "[]");
}

// The lists of an item update come from its live fields: a URL field that
// gives no domain, a deleted field and an empty value add nothing, and an
// item with two URLs on one domain is listed twice but stored once.
TEST_F(CacheStoresTest, ItemDataReadFromTheVault) {
    const std::string item = uuid(1);
    storeQuietly(*vault, makeItem(item, {{"url", "https://a.example.com"},
                                         {"url", "https://b.example.com"},
                                         {"url", "nothing"},
                                         {"url", "https://deleted.org"},
                                         {".Android#", "com.example"},
                                         {".Android#", "com.example"},
                                         {"email", "ann@example.com"},
                                         {"email", "ann@example.com"},
                                         {"username", ""},
                                         {"password", "pw"}}));
    ASSERT_TRUE(exec(*vault, "UPDATE itemfield SET deleted = 1 WHERE value = 'https://deleted.org'"));

    DomainCacheStore domains(vault.get());
    const CacheListMap byDomain = domains.getDomainDataForItems({item});
    ASSERT_EQ(byDomain.size(), 1u);
    EXPECT_EQ(byDomain.at("example.com"), nlohmann::json({item, item}));
    EXPECT_TRUE(domains.getDomainDataForItems({}).empty());
    EXPECT_EQ(domains.addItemsToDomain("example.com", byDomain.at("example.com").dump()),
              nlohmann::json({item}).dump());

    PackageCacheStore packages(vault.get());
    EXPECT_EQ(packages.getPkgDataForItems({item}).at("com.example"), nlohmann::json({item, item}));

    ItemCacheStore items(vault.get());
    CacheItemMap map;
    items.getItemsCacheData({item, uuid(2)}, map);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at(item)->usernameHashes,
              std::vector<std::string>(2, CacheSupport::sha1Hex("ann@example.com")));
    EXPECT_EQ(map.at(item)->passwordHashes, std::vector<std::string>{CacheSupport::passwordPrefix("pw")});
    EXPECT_EQ(map.at(item)->usernameHashes.front().size(), 40u);
}

// Passkeys are filed under their associated domains and relying party; only
// live passkeys of live items are cached, and a vault's rows go with it.
TEST_F(CacheStoresTest, PasskeysOfLiveItemsOnly) {
    const std::string item = uuid(1), trashedItem = uuid(2);
    storeQuietly(*vault, makeItem(item, {{"username", "ann"}}));
    storeQuietly(*vault, makeItem(trashedItem, {{"username", "ann"}}, 1));
    addPasskey(*vault, uuid(51), item, "rp.example", "a.example,b.example");
    addPasskey(*vault, uuid(52), item, "solo.example");
    addPasskey(*vault, uuid(53), item, "lead.example", ",x.example");
    addPasskey(*vault, uuid(54), item, "gone.example");
    addPasskey(*vault, uuid(55), trashedItem, "trash.example");
    ASSERT_TRUE(exec(*vault, "UPDATE passkeys SET trashed = 1 WHERE uuid = '" + uuid(54) + "'"));

    PasskeyCacheStore store(vault.get());
    std::map<std::string, std::vector<std::string>> domainsOf;
    for (const auto& record : store.getPasskeysDataForItems({item, trashedItem}))
        domainsOf[record.uuid] = record.domains;
    EXPECT_EQ(domainsOf.size(), 4u) << "a trashed passkey is not read; the item's own state is not looked at";
    EXPECT_EQ(domainsOf[uuid(51)], (std::vector<std::string>{"a.example", "b.example", "rp.example"}));
    EXPECT_EQ(domainsOf[uuid(52)], (std::vector<std::string>{"solo.example"}));
    EXPECT_EQ(domainsOf[uuid(53)], (std::vector<std::string>{"", "x.example", "lead.example"}));
    EXPECT_TRUE(store.getPasskeysDataForItems({}).empty());

    // A row of a passkey whose item went to the trash is removed by the fill.
    ASSERT_TRUE(store.addOrUpdatePasskeyCacheData(store.getPasskeysDataForItems({trashedItem})));
    ASSERT_EQ(store.getMatchingItemsForRelyingPartyID("trash.example").size(), 1u);
    ASSERT_TRUE(store.removePasskeyDataForUnavailableItems());
    ASSERT_TRUE(store.fillPasskeyCacheFromDB());
    EXPECT_TRUE(store.getMatchingItemsForRelyingPartyID("trash.example").empty());
    EXPECT_TRUE(store.getMatchingItemsForRelyingPartyID("gone.example").empty());
    const auto rp = store.getMatchingItemsForRelyingPartyID("rp.example");
    ASSERT_EQ(rp.size(), 1u);
    EXPECT_EQ(rp.front().uuid, uuid(51));
    EXPECT_EQ(rp.front().team_id, "local");
    EXPECT_EQ(rp.front().vault_uuid, "primary");
    EXPECT_EQ(rp.front().user_display_name, "Ann");
    EXPECT_TRUE(store.getMatchingItemsForRelyingPartyID("RP.example").empty());
    EXPECT_EQ(store.getMatchingItemsForCredentialID("cred-" + uuid(52)).size(), 1u);
    EXPECT_EQ(store.getAllCachedPasskeys().size(), 3u);

    // Single passkeys through the passkey cache manager.
    PasskeyCacheManager& manager = *vault->passkeyCacheManager();
    EXPECT_TRUE(manager.removePasskeyFromCache(uuid(52)));
    EXPECT_TRUE(store.getMatchingItemsForCredentialID("cred-" + uuid(52)).empty());
    EXPECT_TRUE(manager.updatePasskeyCacheForItem(item));
    EXPECT_EQ(store.getMatchingItemsForCredentialID("cred-" + uuid(52)).size(), 1u);
    EXPECT_TRUE(manager.updatePasskeyCacheForItem(uuid(3))) << "an item without passkeys writes nothing";
    EXPECT_EQ(store.getAllCachedPasskeys().size(), 3u);

    // Another vault's rows stay when this vault's go.
    auto other = createVault(uuid(90));
    storeQuietly(*other, makeItem(uuid(4), {{"username", "ann"}}));
    addPasskey(*other, uuid(56), uuid(4), "other.example");
    ASSERT_TRUE(PasskeyCacheStore(other.get()).fillPasskeyCacheFromDB());
    ASSERT_TRUE(store.deleteVaultPasskeyData("primary"));
    const auto left = store.getAllCachedPasskeys();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.front().vault_uuid, uuid(90));
}

// Business teams share the primary vault's uuid: dropping one team's vault
// leaves the other team's rows alone.
TEST_F(CacheStoresTest, VaultDataIsDroppedPerTeam) {
    SecureSettings::instance().database().executor_simple(
        "INSERT INTO team_accounts(uuid, team_id) VALUES ('ta', 'team-a'), ('tb', 'team-b')");
    auto a = createVault("team-primary", "team-a");
    auto b = createVault("team-primary", "team-b");
    for (const auto& v : {a, b}) {
        storeQuietly(*v, makeItem(uuid(1), {{"username", "ann"},
                                            {"url", "https://example.com"},
                                            {".Android#", "com.example"}}));
        v->loginCacheManager()->updateCacheForItems({uuid(1)});
    }
    ASSERT_EQ(domainRow("example.com", "team-primary", "team-b"), nlohmann::json({uuid(1)}).dump());
    EXPECT_TRUE(a->loginCacheManager()->removeVault("team-primary"));
    EXPECT_EQ(domainRow("example.com", "team-primary", "team-a"), "<none>");
    EXPECT_EQ(packageRow("com.example", "team-primary", "team-a"), "<none>");
    EXPECT_EQ(domainRow("example.com", "team-primary", "team-b"), nlohmann::json({uuid(1)}).dump());
    EXPECT_EQ(b->loginCacheManager()->getMatchingItems("example.com", "ann", ""), 1);
}

// With the secure-settings store closed nothing throws: lookups find
// nothing and writes report failure.
TEST_F(CacheStoresTest, ClosedSettingsStoreFindsNothingAndWritesFail) {
    LoginCacheManager& login = *vault->loginCacheManager();
    storeQuietly(*vault, makeItem(uuid(1), {{"username", "ann"}, {"url", "https://example.com"}}));
    login.updateCacheForItems({uuid(1)});
    ASSERT_EQ(login.getMatchingItems("example.com", "ann", ""), 1);
    SecureSettings::instance().close();

    EXPECT_EQ(login.getMatchingItems("example.com", "ann", ""), 0);
    EXPECT_FALSE(login.isPasswordSavedForDomain("example.com", "pw"));
    EXPECT_TRUE(login.getItemsForDomainAndUsername("example.com", "").empty());
    EXPECT_EQ(DomainCacheStore(vault.get()).getDomainItem("example.com"), "[]");
    EXPECT_EQ(PackageCacheStore(vault.get()).getPackageItem("com.example"), "[]");
    EXPECT_FALSE(DomainCacheStore(vault.get()).addOrUpdateDomainItem({{"d", "[]", "primary", "local", 1}}));
    EXPECT_FALSE(login.createTables());
    EXPECT_FALSE(login.clear({"cache_mgr_domains_data"}));
    EXPECT_FALSE(login.deleteVaultData("primary"));
    EXPECT_TRUE(vault->passkeyCacheManager()->getMatchingItemsForRelyingPartyID("example.com").empty());
    EXPECT_EQ(login.fillCacheFromDB(), "ERROR");
    login.updateCacheForItems({uuid(1)});
    login.removeItemsFromCache({uuid(1)});
}

// clear takes only the cache's own tables and stops at the first failure.
TEST_F(CacheStoresTest, ClearEmptiesNamedCacheTablesOnly) {
    LoginCacheManager& login = *vault->loginCacheManager();
    storeQuietly(*vault, makeItem(uuid(1), {{"username", "ann"}, {"url", "https://example.com"}}));
    login.updateCacheForItems({uuid(1)});
    EXPECT_FALSE(login.clear({"cache_mgr_domains_data", "preferences", "cache_mgr_items_data"}));
    EXPECT_EQ(countRows("cache_mgr_domains_data", "primary"), 0);
    EXPECT_EQ(countRows("cache_mgr_items_data", "primary"), 1);
    EXPECT_TRUE(login.clear({"cache_mgr_items_data"}));
    EXPECT_EQ(countRows("cache_mgr_items_data", "primary"), 0);
}
