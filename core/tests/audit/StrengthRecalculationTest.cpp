#include "InspectorFixture.h"

#include "commands/entities/PasswordStrength.h"

#include <map>

namespace Ovelin::Testing {
namespace {

class StrengthRecalculationTest : public InspectorFixture {
protected:
    static std::int32_t scoreOf(const std::string& password, const std::vector<std::string>& words) {
        const secure_string text(password.c_str());
        return PasswordStrength::evaluate(&text, words, "local", false)->score;
    }
};

constexpr const char* kStrong = "x7#Kq9!vLm2@Pz8$Wn4&Rt";

TEST_F(StrengthRecalculationTest, RewritesChangedScoresOfRatedFieldsOnly) {
    std::map<std::string, std::string> u;
    u["weakStoredStrong"] = login("password");
    setField(u["weakStoredStrong"], 2, "strength=4");
    u["strongStoredWeak"] = login(kStrong);
    setField(u["strongStoredWeak"], 2, "strength=0");
    // Fields the recalculation must leave alone, each stored with a wrong score.
    u["pwned"] = login("password");
    setField(u["pwned"], 2, "strength=-2");
    u["unrated"] = login("password");
    setField(u["unrated"], 2, "strength=-1");
    u["oldAlgo"] = login("password");
    setField(u["oldAlgo"], 2, "strength=4, algo_version=0");
    u["excluded"] = login("password");
    setField(u["excluded"], 2, "strength=4, excluded=1");
    u["deleted"] = login("password");
    setField(u["deleted"], 2, "strength=4, deleted=1");
    exec("UPDATE itemfield SET updated_at=1000, value_updated_at=1000");

    ASSERT_TRUE(inspector().recalculatePasswordsStrength());

    EXPECT_EQ(strengthOf(u["weakStoredStrong"], 2), scoreOf("password", {"ann"}));
    EXPECT_LE(strengthOf(u["weakStoredStrong"], 2), 1);
    EXPECT_EQ(strengthOf(u["strongStoredWeak"], 2), scoreOf(kStrong, {"ann"}));
    EXPECT_GE(strengthOf(u["strongStoredWeak"], 2), 3);
    EXPECT_EQ(strengthOf(u["pwned"], 2), -2);
    EXPECT_EQ(strengthOf(u["unrated"], 2), -1);
    EXPECT_EQ(strengthOf(u["oldAlgo"], 2), 4);
    EXPECT_EQ(strengthOf(u["excluded"], 2), 4);
    EXPECT_EQ(strengthOf(u["deleted"], 2), 4);
    // Only the strength is written: the change times stay.
    EXPECT_EQ(
        scalarInt("SELECT COUNT(*) FROM itemfield WHERE updated_at != 1000 OR value_updated_at != 1000"), 0);
    EXPECT_EQ(scalarInt("SELECT MAX(algo_version) FROM itemfield WHERE item_field_uid=2 AND algo_version=1"),
              1);

    // The weak sets follow at once.
    const auto weak = inspector().getWeakPasswordItemUUIDs();
    EXPECT_TRUE(weak.count(u["weakStoredStrong"]));
    EXPECT_FALSE(weak.count(u["strongStoredWeak"]));
}

TEST_F(StrengthRecalculationTest, ItemsOwnWordsCountAgainstItsPassword) {
    const std::string secret = "Quintessa1987";
    const auto own =
        addItem({{1, "username", "quintessa"}, {8, "email", "q@x.test"}, {2, "password", secret}});
    const auto other = addItem({{1, "username", "bob"}, {2, "password", secret}});
    setField(own, 2, "strength=4");
    setField(other, 2, "strength=4");
    ASSERT_TRUE(inspector().recalculatePasswordsStrength());
    EXPECT_EQ(strengthOf(own, 2), scoreOf(secret, {"quintessa", "q@x.test"}));
    EXPECT_EQ(strengthOf(other, 2), scoreOf(secret, {"bob"}));
    EXPECT_LT(strengthOf(own, 2), strengthOf(other, 2));
}

TEST_F(StrengthRecalculationTest, UserWordsAreUsernameEmailAndPhoneValues) {
    const auto uuid = addItem({{1, "username", "ann"},
                               {2, "password", "pw"},
                               {3, "email", "ann@example.com"},
                               {4, "phone", ""},
                               {5, "text", "not a word"},
                               {6, "phone", "555-0100"}});
    setField(uuid, 6, "deleted=1");
    EXPECT_EQ(sorted(inspector().getUserDictForItem(uuid)), sorted({"ann", "ann@example.com", ""}));
    EXPECT_TRUE(inspector().getUserDictForItem("no-such-item").empty());
}

TEST_F(StrengthRecalculationTest, UndecryptableValueKeepsItsStrength) {
    const auto broken = login("password");
    const auto fine = login("password");
    setField(broken, 2, "strength=4");
    setField(fine, 2, "strength=4");
    // Another key for the item: its sealed password no longer opens.
    exec("UPDATE item SET key=randomblob(44) WHERE uuid='" + broken + "'");
    EXPECT_TRUE(inspector().recalculatePasswordsStrength());
    EXPECT_EQ(strengthOf(broken, 2), 4);
    EXPECT_LE(strengthOf(fine, 2), 1);
}

// A score that cannot be written makes the run fail, yet the others are kept.
TEST_F(StrengthRecalculationTest, FailedUpdateDoesNotStopTheOthers) {
    const auto blocked = login("password");
    const auto other = login("password");
    setField(blocked, 2, "strength=4");
    setField(other, 2, "strength=4");
    exec("CREATE TEMP TRIGGER block_strength BEFORE UPDATE OF strength ON itemfield WHEN NEW.item_uuid='" +
         blocked + "' BEGIN SELECT RAISE(ABORT, 'blocked'); END");
    EXPECT_FALSE(inspector().recalculatePasswordsStrength());
    EXPECT_EQ(strengthOf(blocked, 2), 4);
    EXPECT_LE(strengthOf(other, 2), 1);
    exec("DROP TRIGGER block_strength");
}

TEST_F(StrengthRecalculationTest, ReadOnlyVaultReportsFailureAndKeepsScores) {
    const auto uuid = login("password");
    setField(uuid, 2, "strength=4");
    vault().setReadOnly(true);
    auto inspect = inspector();
    EXPECT_FALSE(inspect.recalculatePasswordsStrength());
    EXPECT_FALSE(inspect.updateItemFieldStrength(uuid, 2, 0));
    EXPECT_EQ(strengthOf(uuid, 2), 4);

    vault().setReadOnly(false);
    EXPECT_TRUE(inspect.updateItemFieldStrength(uuid, 2, 3));
    EXPECT_EQ(strengthOf(uuid, 2), 3);
    // Nothing to change is no failure, on any vault.
    EXPECT_TRUE(inspect.recalculatePasswordsStrength());
    vault().setReadOnly(true);
    EXPECT_TRUE(inspect.recalculatePasswordsStrength());
}

// The rule of the item's first web address decides; every password field
// gets a verdict, compliant or not, stamped with the check time.
class ComplianceTest : public InspectorFixture {
protected:
    void SetUp() override {
        InspectorFixture::SetUp();
        ItemStoreHooks hooks;
        hooks.recipeForUrl = [this](const std::string& url) {
            askedUrls.push_back(url);
            if (url.find("example.com") != std::string::npos)
                return std::pair<std::string, nlohmann::json>{"example.com", {{"rule", "minlength: 12;"}}};
            return std::pair<std::string, nlohmann::json>{"", nlohmann::json()};
        };
        ItemStoreServices::install(hooks);
    }

    std::unique_ptr<Item> itemOf(const std::string& uuid) {
        return vault().itemManager()->getItemForUuid(uuid);
    }

    std::vector<std::string> askedUrls;
};

TEST_F(ComplianceTest, VerdictsPerPasswordFieldUnderTheFirstUrlsRule) {
    const auto uuid = addItem({{2, "password", "short"},
                               {3, "url", "https://other.test"},
                               {4, "url", "https://www.example.com"},
                               {5, "ccTxnpassword", "long-enough-pin-123"},
                               {6, "text", "short"}});
    // The example.com address comes first in field order.
    setField(uuid, 4, "orde=0");
    auto item = itemOf(uuid);
    const auto verdicts = inspector().getNonComplianceUpdatesForItem(item.get());
    ASSERT_EQ(askedUrls, std::vector<std::string>{"https://www.example.com"});
    std::map<int, bool> byUid;
    for (const auto& verdict : verdicts) {
        byUid[verdict.itemFieldUid] = verdict.nonCompliant;
        EXPECT_EQ(verdict.checkTime, now);
    }
    EXPECT_EQ(byUid, (std::map<int, bool>{{2, true}, {5, false}}));
    EXPECT_TRUE(inspector().getNonComplianceUpdatesForItem(nullptr).empty());
}

TEST_F(ComplianceTest, ItemWithoutUrlUsesTheRuleForNoAddress) {
    const auto uuid = login("short");
    const auto verdicts = inspector().getNonComplianceUpdatesForItem(itemOf(uuid).get());
    EXPECT_EQ(askedUrls, std::vector<std::string>{""});
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_FALSE(verdicts[0].nonCompliant);
}

TEST_F(ComplianceTest, AllItemsAreReEvaluatedAndStored) {
    const auto bad = login("short", "https://example.com");
    const auto good = login("long-enough-password", "https://example.com");
    const auto elsewhere = login("short", "https://other.test");
    setField(elsewhere, 2, "non_compliant=1"); // a stale mark is cleared
    useRules(0, {}, true);

    inspector().updateNonComplianceForAllItems(vault());
    EXPECT_EQ(inspector().getNonCompliantPasswordUUIDs(), std::vector<std::string>{bad});
    EXPECT_EQ(
        scalarInt("SELECT non_compliant FROM itemfield WHERE item_uuid='" + good + "' AND item_field_uid=2"),
        0);
    EXPECT_NE(scalarInt("SELECT non_compliant_check_time FROM itemfield WHERE item_uuid='" + good +
                        "' AND item_field_uid=2"),
              0);
}

} // namespace
} // namespace Ovelin::Testing
