#include "core/tests/commands/ItemCommandFixture.h"

#include "audit/AuditServices.h"
#include "audit/IdenticalPasswords.h"
#include "audit/SecurityInspector.h"
#include "audit/VaultExpiry.h"
#include "items/ItemStoreServices.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>

namespace Ovelin::Testing {
namespace {

// The audit views as the item commands answer them with the real audit
// services installed: the native list, the "count" command, "all_count" and
// the list's own counters must name the same items.
class AuditViewsCommandsTest : public ItemCommandFixture {
protected:
    void SetUp() override {
        ItemCommandFixture::SetUp();
        // A website-security view installed earlier stays answered by its owner.
        ItemCommandHooks earlier;
        earlier.auditItemUuids = [this](Vault&, const std::string& view) {
            return view == "breached" ? std::vector<std::string>{breachedUuid} : std::vector<std::string>{};
        };
        ItemCommandServices::install(earlier);
        installAuditServices(Core::instance());
        auto hooks = ItemCommandServices::hooks();
        hooks.teamPasswordRules = [](const std::string&) {
            ItemCommandHooks::TeamPasswordRules rules;
            rules.expiryDays = 30;
            rules.domainExpiry = {{"example.com", 60 * 86400}};
            rules.useCompliance = true;
            return std::optional<ItemCommandHooks::TeamPasswordRules>(rules);
        };
        ItemCommandServices::install(std::move(hooks));
    }

    NativeItemList list(const nlohmann::json& data, const std::string& action = "list_native") {
        return CommandProcessor::processItemNativeCommand(action, data.dump(), primary->getUuid(), "local");
    }

    void sql(const std::string& text) {
        char* message = nullptr;
        const int result =
            sqlite3_exec(primary->rawHandleForTests(), text.c_str(), nullptr, nullptr, &message);
        const std::string error = message ? message : "";
        sqlite3_free(message);
        ASSERT_EQ(result, SQLITE_OK) << text << ": " << error;
    }
    void setPassword(const std::string& uuid, const std::string& assignments) {
        sql("UPDATE itemfield SET " + assignments + " WHERE item_uuid='" + uuid + "' AND type='password'");
    }
    static std::string daysAgo(int days) {
        return std::to_string(static_cast<std::int64_t>(currentTimeSeconds()) - days * 86400LL);
    }
    static std::vector<std::string> sortedCopy(std::vector<std::string> list) {
        std::sort(list.begin(), list.end());
        return list;
    }

    std::string breachedUuid;
};

TEST_F(AuditViewsCommandsTest, ListsCountsAndCountersAgreeOnEveryAuditView) {
    std::map<std::string, std::string> u;
    for (const char* name : {"weak", "pwned", "excellent", "excluded", "old", "expiring", "expiredPw",
                             "nonCompliant", "trashedWeak"})
        u[name] =
            login(primary, name, "ann", std::string("pw-") + name, "https://" + std::string(name) + ".test");
    u["siteRule"] = login(primary, "site", "ann", "pw-site", "https://www.example.com/login");
    u["card"] =
        store(primary, "Visa", "creditcard", {{20, "card_number", "4111"}, {21, "ccExpiry", "01/20"}});
    u["both"] = store(primary, "Both", "login", {{11, "password", "pw-both"}, {21, "ccExpiry", "02/21"}});
    breachedUuid = u["siteRule"];

    sql("UPDATE itemfield SET strength=2, value_updated_at=" + daysAgo(1) + " WHERE type='password'");
    setPassword(u["weak"], "strength=0");
    setPassword(u["trashedWeak"], "strength=0");
    sql("UPDATE item SET trashed=1 WHERE uuid='" + u["trashedWeak"] + "'");
    setPassword(u["pwned"], "strength=-2");
    setPassword(u["excellent"], "strength=4");
    setPassword(u["excluded"], "excluded=1");
    setPassword(u["old"], "value_updated_at=" + daysAgo(400));
    setPassword(u["expiring"], "value_updated_at=" + daysAgo(27));
    setPassword(u["expiredPw"], "value_updated_at=" + daysAgo(40));
    setPassword(u["siteRule"], "value_updated_at=" + daysAgo(40));
    setPassword(u["both"], "value_updated_at=" + daysAgo(40));
    setPassword(u["nonCompliant"], "non_compliant=1");

    const std::string vault = primary->getUuid();
    const auto all =
        run("all_count", {{"team_id", "local"},
                          {"vault_uuid", vault},
                          {"audit", {{"olderthan", {"old-1y-3y"}}, {"expiring", {"expire-week"}}}}});
    ASSERT_TRUE(all.at("success").get<bool>()) << all.dump();
    const auto native = list({{"SHOULD_COUNT", true}});
    ASSERT_FALSE(native.error) << native.errorText;

    const struct {
        nlohmann::json view;
        const char* allCount;
        std::int32_t nativeCount;
        std::vector<std::string> expected;
    } views[] = {
        {{{"filter", "weak"}}, "/audit/weak", native.counts.weak, {u["weak"]}},
        {{{"filter", "pwned"}}, "/audit/pwned", native.counts.pwned, {u["pwned"]}},
        {{{"filter", "excluded"}}, "/audit/excluded", native.counts.excluded, {u["excluded"]}},
        {{{"filter", "expired"}},
         "/audit/expired",
         native.counts.expired,
         {u["old"], u["expiredPw"], u["card"], u["both"]}},
        {{{"filter", "non_compliant"}}, nullptr, native.counts.nonCompliant, {u["nonCompliant"]}},
        {{{"filter", "excellent"}}, nullptr, native.counts.excellent, {u["excellent"]}},
        {{{"filter", "breached"}}, "/audit/breached", native.counts.breached, {u["siteRule"]}},
        {{{"filter", "olderthan"}, {"olderuuid", "old-1y-3y"}},
         "/audit/olderthan/old-1y-3y",
         native.counts.olderThan.count("old-1y-3y") ? native.counts.olderThan.at("old-1y-3y") : -1,
         {u["old"]}},
        {{{"filter", "expiring"}, {"expiryuuid", "expire-week"}},
         "/audit/expiring/expire-week",
         native.counts.expiring.count("expire-week") ? native.counts.expiring.at("expire-week") : -1,
         {u["expiring"]}},
    };
    for (const auto& view : views) {
        const auto listed = list(view.view);
        ASSERT_FALSE(listed.error) << view.view.dump() << " " << listed.errorText;
        std::vector<std::string> uuids;
        for (const auto& item : listed.items)
            uuids.push_back(item.uuid);
        EXPECT_EQ(sortedCopy(uuids), sortedCopy(view.expected)) << view.view.dump();
        auto countData = view.view;
        countData["team_id"] = "local";
        countData["vault_uuid"] = vault;
        if (view.view.at("filter") != "excellent") // the count command has no such view
            EXPECT_EQ(run("count", countData).at("count").get<std::size_t>(), uuids.size())
                << view.view.dump();
        if (view.allCount)
            EXPECT_EQ(all.at(nlohmann::json::json_pointer(view.allCount)).get<std::size_t>(), uuids.size())
                << view.view.dump();
        if (view.view.size() == 1) // the bucket counters come only with their bucket names
            EXPECT_EQ(static_cast<std::size_t>(view.nativeCount), uuids.size()) << view.view.dump();
    }

    // The columns the views carry.
    const auto expiring = list({{"filter", "expiring"}, {"expiryuuid", "expire-week"}});
    ASSERT_EQ(expiring.items.size(), 1u);
    EXPECT_EQ(expiring.items[0].expiringIn, 3);
    const auto weak = list({{"filter", "weak"}});
    ASSERT_EQ(weak.items.size(), 1u);
    EXPECT_EQ(weak.items[0].strength, 0);

    // The whole-vault expiry counts an item with an expired password and card once.
    EXPECT_EQ(VaultExpiry::getExpiredPasswordItemUUIDs(primary),
              sortedCopy({u["old"], u["expiredPw"], u["both"]}));
    EXPECT_EQ(VaultExpiry::vaultExpiredItemCount(primary), 4);
    EXPECT_EQ(VaultExpiry::vaultExpiredItemCount(nullptr), 0);
}

// A search inside a view finds only the view's items; a view without its
// parameter is refused.
TEST_F(AuditViewsCommandsTest, SearchWithinAViewStaysInsideIt) {
    const auto weakBank = login(primary, "Bank weak", "ann", "pw-1", "https://bank.test");
    const auto strongBank = login(primary, "Bank strong", "ann", "pw-2", "https://bank2.test");
    const auto trashedBank = login(primary, "Bank old", "ann", "pw-3", "https://bank3.test");
    const auto oldBank = login(primary, "Bank ancient", "ann", "pw-4", "https://bank4.test");
    sql("UPDATE itemfield SET strength=3, value_updated_at=" + daysAgo(1) + " WHERE type='password'");
    setPassword(weakBank, "strength=1");
    setPassword(oldBank, "value_updated_at=" + daysAgo(400));
    sql("UPDATE item SET trashed=1 WHERE uuid='" + trashedBank + "'");
    auto search = [&](nlohmann::json data) {
        data["search_text"] = "Bank";
        return list(data, "search_native");
    };
    auto uuidsOf = [](const NativeItemList& found) {
        std::vector<std::string> uuids;
        for (const auto& item : found.items)
            uuids.push_back(item.uuid);
        return sortedCopy(uuids);
    };

    EXPECT_EQ(uuidsOf(search(nlohmann::json::object())), sortedCopy({weakBank, strongBank, oldBank}));
    EXPECT_EQ(uuidsOf(search({{"filter", "weak"}})), std::vector<std::string>{weakBank});
    EXPECT_EQ(uuidsOf(search({{"filter", "olderthan"}, {"olderuuid", "old-1y-3y"}})),
              std::vector<std::string>{oldBank});
    EXPECT_EQ(uuidsOf(search({{"filter", "trash"}})), std::vector<std::string>{trashedBank});
    EXPECT_TRUE(search({{"filter", "pwned"}}).items.empty());
    // The identical passwords of the vault, with their details on each row.
    const auto twin = login(primary, "Bank twin", "bob", "pw-1", "https://twin.test");
    login(primary, "Other twin", "bob", "pw-1", "https://other.test");
    ASSERT_TRUE(primary->identicalPasswords()->updateForVault(*primary, true));
    const auto duplicates = search({{"filter", "duplicate"}});
    EXPECT_EQ(uuidsOf(duplicates), sortedCopy({weakBank, twin}));
    for (const auto& item : duplicates.items)
        EXPECT_FALSE(item.hash.empty());

    const auto refused = search({{"filter", "olderthan"}});
    EXPECT_TRUE(refused.error);
    EXPECT_NE(refused.errorText.find("-timestamp- not found in data."), std::string::npos)
        << refused.errorText;
}

// Without an earlier owner the website views come from the downloaded
// website data; with none loaded they are empty, and counting them is safe.
TEST_F(AuditViewsCommandsTest, WebsiteViewsWithoutWebsiteDataAreEmpty) {
    ItemCommandServices::reset();
    installAuditServices(Core::instance());
    login(primary, "Mail", "ann", "pw", "https://mail.example.com");
    for (const char* view : {"breached", "twoFA", "twoFA-all", "passkey_supported", "passkey_supported-all"})
        EXPECT_TRUE(ItemCommandServices::auditItemUuids(*primary, view).empty()) << view;
    const auto all =
        run("all_count", {{"team_id", "local"}, {"vault_uuid", primary->getUuid()}, {"audit", true}});
    ASSERT_TRUE(all.at("success").get<bool>()) << all.dump();
    EXPECT_EQ(all.at("audit").at("breached"), 0);
    EXPECT_EQ(all.at("audit").at("twoFA"), 0);
}

// The team's recalculation rates the passwords of every open vault.
TEST_F(AuditViewsCommandsTest, TeamRecalculationCoversEveryOpenVault) {
    const auto inPrimary = login(primary, "A", "ann", "password", "https://a.test");
    const auto inSecond = login(second, "B", "ann", "password", "https://b.test");
    setPassword(inPrimary, "strength=4");
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(second->rawHandleForTests(),
                           ("UPDATE itemfield SET strength=4 WHERE item_uuid='" + inSecond + "'").c_str(),
                           nullptr, nullptr, &message),
              SQLITE_OK);
    auto manager = TeamManager::instance().getVaultManager("local");
    ASSERT_TRUE(manager);
    ASSERT_TRUE(manager->recalculatePasswordsStrength());
    for (const auto& [vault, uuid] : {std::pair{primary, inPrimary}, std::pair{second, inSecond}}) {
        const auto weak = vault->securityInspector()->getWeakPasswordItemUUIDs();
        EXPECT_TRUE(weak.count(uuid)) << vault->getUuid();
    }
}

TEST_F(AuditViewsCommandsTest, ItemAboutToBeStoredGetsItsRuleVerdicts) {
    ItemStoreHooks storeHooks;
    storeHooks.recipeForUrl = [](const std::string&) {
        return std::pair<std::string, nlohmann::json>{"example.com", {{"rule", "minlength: 12;"}}};
    };
    ItemStoreServices::install(storeHooks);
    const auto uuid = login(primary, "Mail", "ann", "short", "https://mail.example.com");
    auto item = primary->itemManager()->getItemForUuid(uuid);
    ASSERT_TRUE(item);
    ItemCommandServices::hooks().updateNonCompliance(*primary, *item);
    ItemStoreServices::reset();
    for (const auto& field : item->fields)
        if (field->type == "password") {
            EXPECT_EQ(field->non_compliant, 1);
            EXPECT_NE(field->non_compliant_check_time, 0);
            EXPECT_TRUE(field->modified);
        }
}

} // namespace
} // namespace Ovelin::Testing
