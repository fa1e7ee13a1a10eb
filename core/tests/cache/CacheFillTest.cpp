#include "support/CacheFixture.h"

#include "cache/AutoFillPkgCacheMgr.h"
#include "cache/CacheSupport.h"
#include "cache/LoginCacheManager.h"
#include "cache/PasskeyCacheManager.h"
#include "security/SafeQL.h"
#include "security/SecureSettings.h"

using namespace Ovelin;
using namespace Ovelin::CacheTesting;

namespace {

std::string list(const std::vector<std::string>& uuids) {
    return nlohmann::json(uuids).dump();
}

} // namespace

class CacheFillTest : public CacheFixture {
protected:
    void SetUp() override {
        CacheFixture::SetUp();
        vault = createVault("primary");
    }

    // Starts the login cache's fill and delivers its completion.
    void fill() {
        ASSERT_TRUE(vault->loginCacheManager()->initCache());
        ASSERT_TRUE(deliverNextCompletion()) << "the fill never completed";
    }

    std::shared_ptr<Vault> vault;
};

// The first fill of a vault makes the tables, reads every live item and
// records when it finished; trashed, archived and deleted items and deleted
// fields never reach the cache.
TEST_F(CacheFillTest, FirstFillFilesEveryLiveItemAndStoresItsTime) {
    SecureSettings::instance().database().executor_simple("DROP TABLE cache_mgr_domains_data");
    const std::string live = uuid(1), trashed = uuid(2), archived = uuid(3), deleted = uuid(4);
    storeQuietly(*vault, makeItem(live, {{"username", "ann"},
                                         {"password", "pw-1"},
                                         {"url", "https://mail.example.com/login"},
                                         {".Android#", "com.example.mail"}}));
    storeQuietly(*vault, makeItem(trashed, {{"username", "ann"}, {"url", "https://example.com"}}, 1));
    storeQuietly(*vault, makeItem(archived, {{"username", "ann"}, {"url", "https://example.com"}}));
    storeQuietly(*vault, makeItem(deleted, {{"username", "ann"}, {"url", "https://example.com"}}));
    ASSERT_TRUE(exec(*vault, "UPDATE item SET archived = 1 WHERE uuid = '" + archived +
                                 "'; UPDATE item SET deleted = 1 WHERE uuid = '" + deleted + "'"));
    ASSERT_EQ(vault->loginCacheManager()->getLastUpdatedAt(), 0u);

    const std::uint64_t before = currentTimeSeconds();
    fill();

    EXPECT_EQ(domainRow("example.com", "primary"), list({live}));
    EXPECT_EQ(packageRow("com.example.mail", "primary"), list({live}));
    EXPECT_EQ(countRows("cache_mgr_items_data", "primary"), 1);
    LoginCacheManager& login = *vault->loginCacheManager();
    EXPECT_EQ(login.getMatchingItems("example.com", "ann", "pw-1"), 2);
    EXPECT_GE(login.getLastUpdatedAt(), before);
    EXPECT_EQ(vault->packageCacheManager()->getMatchingItems("com.example.mail", "ann", "pw-1"), 2);

    // A deleted field of a live item is not read either.
    const std::string other = uuid(5);
    storeQuietly(*vault, makeItem(other, {{"username", "bob"}, {"url", "https://other.org"}}));
    ASSERT_TRUE(exec(*vault, "UPDATE itemfield SET deleted = 1 WHERE item_uuid = '" + other +
                                 "' AND type = 'url'; UPDATE item SET updated_at = updated_at + 100000 "
                                 "WHERE uuid = '" +
                                 other + "'"));
    fill();
    EXPECT_EQ(domainRow("other.org", "primary"), "<none>");
    EXPECT_EQ(login.getMatchingItems("example.com", "bob", ""), 0);
}

// Later fills read only what changed after the last successful one, and a
// failed fill leaves the time alone, so the next one reads the same items.
TEST_F(CacheFillTest, LaterFillsAreIncrementalAndAFailedFillKeepsTheTime) {
    storeQuietly(*vault, makeItem(uuid(1), {{"url", "https://a.example.com"}}));
    fill();
    const std::uint64_t first = vault->loginCacheManager()->getLastUpdatedAt();
    ASSERT_GT(first, 0u);

    // An item whose times lie before the last fill is not read again...
    auto old = makeItem(uuid(2), {{"url", "https://old.example.org"}});
    storeQuietly(*vault, old);
    ASSERT_TRUE(
        exec(*vault, "UPDATE item SET updated_at = 5, field_updated_at = 5 WHERE uuid = '" + uuid(2) + "'"));
    // ...one changed after it is.
    storeQuietly(*vault, makeItem(uuid(3), {{"url", "https://new.example.net"}}));
    ASSERT_TRUE(exec(*vault, "UPDATE item SET updated_at = " + std::to_string(first + 50) +
                                 " WHERE uuid = '" + uuid(3) + "'"));
    fill();
    EXPECT_EQ(domainRow("example.org", "primary"), "<none>");
    EXPECT_EQ(domainRow("example.net", "primary"), list({uuid(3)}));

    // The passkey table cannot be read: the fill fails and the time stays.
    const std::uint64_t second = vault->loginCacheManager()->getLastUpdatedAt();
    ASSERT_TRUE(exec(*vault, "ALTER TABLE passkeys RENAME TO passkeys_gone"));
    SecureSettings::instance().setUInt64ValueForKey(LoginCacheManager::kTimestampKey, 7, "primary", "local");
    fill();
    EXPECT_EQ(vault->loginCacheManager()->getLastUpdatedAt(), 7u);
    ASSERT_TRUE(exec(*vault, "ALTER TABLE passkeys_gone RENAME TO passkeys"));
    fill();
    EXPECT_GE(vault->loginCacheManager()->getLastUpdatedAt(), second);
}

// Host matching files a "www." host under the host and under the host
// without it; domain matching files it under the registrable domain only.
TEST_F(CacheFillTest, MatchingModeDecidesTheDomainKeys) {
    const std::string item = uuid(1);
    storeQuietly(*vault,
                 makeItem(item, {{"url", "https://www.shop.example.com/cart"}, {"url", "not a url"}}));

    SecureSettings::instance().setIntValueForKey("SP_BROWSER_KEY_MATCH_HOSTNAME_ON_AUTOFILL", 1);
    fill();
    EXPECT_EQ(domainRow("www.shop.example.com", "primary"), list({item}));
    EXPECT_EQ(domainRow("shop.example.com", "primary"), list({item}));
    EXPECT_EQ(domainRow("example.com", "primary"), "<none>");

    SecureSettings::instance().setIntValueForKey("SP_BROWSER_KEY_MATCH_HOSTNAME_ON_AUTOFILL", 0);
    vault->loginCacheManager()->resetCache(1);
    EXPECT_EQ(vault->loginCacheManager()->getLastUpdatedAt(), 1u);
    EXPECT_EQ(domainRow("shop.example.com", "primary"), "<none>");
    fill();
    EXPECT_EQ(domainRow("example.com", "primary"), list({item}));
    EXPECT_EQ(domainRow("www.shop.example.com", "primary"), "<none>");
    EXPECT_GT(vault->loginCacheManager()->getLastUpdatedAt(), 1u);
}

// Resetting one vault's domains keeps the other vaults' rows, so resetting
// and refilling the vaults one after the other rebuilds all of them.
TEST_F(CacheFillTest, ResetOfOneVaultKeepsTheOthersRows) {
    auto second = createVault(uuid(90));
    storeQuietly(*vault, makeItem(uuid(1), {{"url", "https://one.example.com"}}));
    storeQuietly(*second, makeItem(uuid(2), {{"url", "https://two.example.com"}}));
    for (const auto& v : {vault, second}) {
        v->loginCacheManager()->resetCache(1);
        v->loginCacheManager()->initCache();
        ASSERT_TRUE(deliverNextCompletion());
    }
    EXPECT_EQ(domainRow("example.com", "primary"), list({uuid(1)}));
    EXPECT_EQ(domainRow("example.com", uuid(90)), list({uuid(2)}));
}

// The passkey cache manager runs the same fill under its own key and never
// answers credential questions.
TEST_F(CacheFillTest, PasskeyCacheKeepsItsOwnTimeAndAnswersNoCredentialQuestions) {
    const std::string item = uuid(1);
    storeQuietly(*vault, makeItem(item, {{"username", "ann"}, {"url", "https://example.com"}}));
    addPasskey(*vault, uuid(50), item, "example.com");
    PasskeyCacheManager& passkeys = *vault->passkeyCacheManager();
    EXPECT_EQ(passkeys.getMatchingItems("example.com", "ann", "x"), 0);
    EXPECT_TRUE(passkeys.isPasswordSavedForDomain("example.com", ""));

    ASSERT_TRUE(passkeys.initCache());
    ASSERT_TRUE(deliverNextCompletion());
    EXPECT_GT(passkeys.getLastUpdatedAt(), 0u);
    EXPECT_EQ(vault->loginCacheManager()->getLastUpdatedAt(), 0u);
    ASSERT_EQ(passkeys.getMatchingItemsForRelyingPartyID("example.com").size(), 1u);
    EXPECT_EQ(passkeys.getMatchingItemsForCredentialID("cred-" + uuid(50)).front().item_uuid, item);
}

// A manager destroyed while its fill runs waits for it and drops the
// completion: nothing reaches the destroyed object.
TEST_F(CacheFillTest, DestroyingTheVaultDuringAFillIsSafe) {
    for (int i = 1; i <= 200; ++i)
        storeQuietly(
            *vault, makeItem(uuid(i), {{"username", "u" + std::to_string(i)}, {"url", "https://x.example"}}));
    vault->loginCacheManager()->initCache();
    forgetVaults();
    vault.reset();
    drainCompletions();
    EXPECT_EQ(SecureSettings::instance().getUInt64ValueForKey(LoginCacheManager::kTimestampKey, 0, "primary",
                                                              "local"),
              0u);
}
