#include "InspectorFixture.h"

#include "foundation/Logger.h"

#include <map>
#include <set>

namespace Ovelin::Testing {
namespace {

class AuditItemSetsTest : public InspectorFixture {};

std::vector<std::string>& loggedLines() {
    static std::vector<std::string> lines;
    return lines;
}

void collectLine(const char* line) {
    loggedLines().emplace_back(line);
}

// One vault holding every case that decides membership of the strength sets:
// web-form uids, excluded fields, item states, card-transaction passwords and
// items with several password fields.
TEST_F(AuditItemSetsTest, StrengthSetsFollowTheAuditedFieldRules) {
    std::map<std::string, std::string> u;
    u["weak"] = login("abc");
    setField(u["weak"], 2, "strength=0");
    u["weakTxn"] = addItem({{5, "ccTxnpassword", "1234"}}, "creditcard");
    setField(u["weakTxn"], 5, "strength=1");
    u["webform"] = addItem({{4500, "password", "abc"}});
    setField(u["webform"], 4500, "strength=0");
    u["uid4000"] = addItem({{4000, "password", "abc"}});
    setField(u["uid4000"], 4000, "strength=0");
    u["uid5001"] = addItem({{5001, "password", "abc"}});
    setField(u["uid5001"], 5001, "strength=1");
    u["excludedWeak"] = login("abc");
    setField(u["excludedWeak"], 2, "strength=0, excluded=1");
    u["pwned"] = login("password1");
    setField(u["pwned"], 2, "strength=-2");
    u["trashedPwned"] = login("password1");
    setField(u["trashedPwned"], 2, "strength=-2");
    setItem(u["trashedPwned"], "trashed=1");
    u["archivedWeak"] = login("abc");
    setField(u["archivedWeak"], 2, "strength=0");
    setItem(u["archivedWeak"], "archived=1");
    u["mixed"] = addItem({{2, "password", "Tr0ub4dor&3-horse-staple!"}, {6, "password", "abc"}});
    setField(u["mixed"], 2, "strength=4");
    setField(u["mixed"], 6, "strength=0");
    u["deletedWeakField"] = login("abc");
    setField(u["deletedWeakField"], 2, "strength=0, deleted=1");
    u["fair"] = login("fair-enough");
    setField(u["fair"], 2, "strength=3");
    u["noPassword"] = addItem({{1, "username", "bob"}});

    auto inspect = inspector();
    const auto weak = inspect.getWeakPasswordItemUUIDs();
    std::vector<std::string> weakUuids;
    for (const auto& [uuid, strength] : weak)
        weakUuids.push_back(uuid);
    EXPECT_EQ(sorted(weakUuids), sorted({u["weak"], u["weakTxn"], u["uid4000"], u["uid5001"], u["mixed"]}));
    EXPECT_EQ(weak.at(u["weakTxn"]), 1);
    EXPECT_EQ(weak.at(u["weak"]), 0);
    EXPECT_EQ(inspect.getWeakPasswordItemCount(), static_cast<std::int32_t>(weak.size()));

    EXPECT_EQ(inspect.getPwnedPasswordItemUUIDs(), std::vector<std::string>{u["pwned"]});
    EXPECT_EQ(inspect.getPwnedPasswordItemCount(), 1);
    EXPECT_EQ(inspect.getExcellentPasswordItemsUUIDs(), std::vector<std::string>{u["mixed"]});
    EXPECT_EQ(inspect.getExcludedPasswordItemUUIDs(), std::vector<std::string>{u["excludedWeak"]});

    // Having a password ignores strength, exclusion, deletion flags of the field and its uid.
    const auto havingPassword = inspect.getItemsHavingPasswordUUIDs();
    const std::set<std::string> withPassword(havingPassword.begin(), havingPassword.end());
    EXPECT_EQ(withPassword.size(), havingPassword.size());
    for (const char* name : {"weak", "weakTxn", "webform", "excludedWeak", "pwned", "mixed", "fair"})
        EXPECT_TRUE(withPassword.count(u[name])) << name;
    for (const char* name : {"trashedPwned", "archivedWeak", "noPassword"})
        EXPECT_FALSE(withPassword.count(u[name])) << name;
}

TEST_F(AuditItemSetsTest, ExcludedSetHoldsExcludedCardExpiriesButNotWebFormFields) {
    const auto card = addItem({{7, "ccExpiry", "01/20"}}, "creditcard");
    setField(card, 7, "excluded=1");
    const auto webform = addItem({{4100, "password", "abc"}});
    setField(webform, 4100, "excluded=1");
    const auto emptyExcluded = addItem({{2, "password", ""}});
    setField(emptyExcluded, 2, "excluded=1");
    EXPECT_EQ(inspector().getExcludedPasswordItemUUIDs(), std::vector<std::string>{card});
}

TEST_F(AuditItemSetsTest, NonCompliantItemsOnlyWhileTheOrganisationChecksItsRules) {
    const auto bad = login("short");
    setField(bad, 2, "non_compliant=1");
    const auto excluded = login("short");
    setField(excluded, 2, "non_compliant=1, excluded=1");
    const auto trashed = login("short");
    setField(trashed, 2, "non_compliant=1");
    setItem(trashed, "trashed=1");
    login("fine-and-long");

    // No rules known, then rules without compliance: stored marks do not count.
    EXPECT_TRUE(inspector().getNonCompliantPasswordUUIDs().empty());
    useRules(90, {}, false);
    EXPECT_TRUE(inspector().getNonCompliantPasswordUUIDs().empty());
    useRules(90, {}, true);
    EXPECT_EQ(inspector().getNonCompliantPasswordUUIDs(), std::vector<std::string>{bad});
}

// The views read together in one pass must name exactly the items of their
// own look-ups, over a vault where each field rule decides some item.
TEST_F(AuditItemSetsTest, FieldViewsReadTogetherEqualTheirOwnLookups) {
    std::vector<std::string> all;
    auto keep = [&](const std::string& uuid) {
        all.push_back(uuid);
        return uuid;
    };
    setField(keep(login("abc")), 2, "strength=0");
    setField(keep(login("abc")), 2, "strength=1, non_compliant=1");
    setField(keep(login("pw")), 2, "strength=-2");
    setField(keep(login("Tr0ub4dor&3")), 2, "strength=4");
    setField(keep(login("abc")), 2, "strength=0, excluded=1");
    setField(keep(login("abc")), 2, "strength=0, deleted=1");
    setField(keep(login("abc")), 2, "strength=NULL, excluded=NULL");
    setField(keep(addItem({{4500, "password", "abc"}})), 4500, "strength=0, excluded=1");
    setField(keep(addItem({{5, "ccTxnpassword", "1234"}}, "creditcard")), 5, "strength=1");
    setField(keep(addItem({{7, "CustomPASSWORD", "x"}})), 7, "strength=4");
    setField(keep(addItem({{8, "ccExpiry", "01/20"}}, "creditcard")), 8, "excluded=1");
    setField(keep(addItem({{8, "ccExpiry", "01/20"}}, "creditcard")), 8, "excluded=0");
    keep(addItem({{9, "password", ""}}));
    keep(addItem({{1, "username", "bob"}, {10, "totp", "otpauth://x"}}));
    const auto both = keep(addItem({{2, "password", "abc"}, {6, "password", "Tr0ub4dor&3"}}));
    setField(both, 2, "strength=0, non_compliant=1");
    setField(both, 6, "strength=4");
    setItem(keep(login("abc")), "trashed=1");
    setItem(keep(login("abc")), "archived=1");
    setItem(keep(login("abc")), "deleted=1");
    // Every field of the last item is of a type no view reads.
    keep(addItem({{1, "username", "ann"}, {3, "url", "https://example.com"}}));

    const std::vector<std::string> views = {"weak",          "pwned",        "excellent", "excluded",
                                            "non_compliant", "with_password", "unknown"};
    for (const bool compliance : {false, true}) {
        useRules(0, {}, compliance);
        auto inspect = inspector();
        const auto together = inspect.getPasswordFieldViews(views);
        std::vector<std::string> weak;
        for (const auto& [uuid, strength] : inspect.getWeakPasswordItemUUIDs())
            weak.push_back(uuid);
        const std::pair<const char*, std::vector<std::string>> own[] = {
            {"weak", weak},
            {"pwned", inspect.getPwnedPasswordItemUUIDs()},
            {"excellent", inspect.getExcellentPasswordItemsUUIDs()},
            {"excluded", inspect.getExcludedPasswordItemUUIDs()},
            {"non_compliant", inspect.getNonCompliantPasswordUUIDs()},
            {"with_password", inspect.getItemsHavingPasswordUUIDs()},
        };
        for (const auto& [view, uuids] : own) {
            auto expected = sorted(uuids);
            expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
            ASSERT_TRUE(together.count(view)) << view;
            EXPECT_EQ(together.at(view), expected) << view << " compliance " << compliance;
        }
        EXPECT_FALSE(together.count("unknown"));
        EXPECT_EQ(together.at("non_compliant").empty(), !compliance);
        // Only the views asked for are read.
        EXPECT_EQ(inspect.getPasswordFieldViews({"pwned"}).size(), 1u);
    }

    // The item store's password and one-time-code lists from one read.
    const ItemManager& items = *vault().itemManager();
    const auto [withPassword, totp] = items.getItemUUIDsWithPasswordAndTotp();
    EXPECT_EQ(sorted(withPassword), sorted(items.getItemUUIDsWithPassword()));
    EXPECT_EQ(sorted(totp), sorted(items.getTotpItemUUIDs()));
    EXPECT_EQ(totp.size(), 1u);
}

TEST_F(AuditItemSetsTest, NewerItemsRepeatPerChangedFieldRow) {
    const auto a = addItem({{1, "username", "ann"}, {2, "password", "one"}, {3, "url", "https://a.example"}});
    const auto b = login("two");
    setItem(b, "trashed=1");
    exec("UPDATE item SET updated_at=1000, meta_updated_at=1000");
    exec("UPDATE itemfield SET updated_at=1000");
    auto inspect = inspector();

    auto all = inspect.getNewerItemUUIDs(0);
    EXPECT_EQ(std::count(all.begin(), all.end(), a), 3);
    EXPECT_EQ(std::count(all.begin(), all.end(), b), 2); // trashed items are not filtered
    EXPECT_TRUE(inspect.getNewerItemUUIDs(1000).empty());

    // While the item's own times stay old, only the changed field's row is listed.
    setField(a, 3, "updated_at=2000");
    EXPECT_EQ(inspect.getNewerItemUUIDs(1000), std::vector<std::string>{a});
    setItem(b, "meta_updated_at=3000");
    EXPECT_EQ(sorted(inspect.getNewerItemUUIDs(1000)), sorted({a, b, b}));
}

TEST_F(AuditItemSetsTest, PasswordInfosOfLiveItemsForTheIdenticalIndex) {
    const auto a =
        addItem({{2, "password", "same"}, {3, "ccTxnpassword", "9999"}, {4001, "password", "form"}});
    const auto b = login("same");
    const auto excluded = login("same");
    setField(excluded, 2, "excluded=1");
    const auto archived = login("same");
    setItem(archived, "archived=1");
    auto inspect = inspector();

    auto all = inspect.getPasswordsItemInfo("vault-x", {});
    std::set<std::pair<std::string, int>> fields;
    for (const auto& info : all) {
        EXPECT_EQ(info.vaultUuid, "vault-x");
        EXPECT_FALSE(info.hash.empty());
        EXPECT_FALSE(info.initial.empty());
        fields.insert({info.itemUuid, info.fieldUid});
    }
    EXPECT_EQ(fields, (std::set<std::pair<std::string, int>>{{a, 2}, {a, 3}, {b, 2}}));
    // The same password gives the same hash in both items.
    const auto hashOf = [&](const std::string& item, int uid) {
        for (const auto& info : all)
            if (info.itemUuid == item && info.fieldUid == uid)
                return info.hash;
        return std::string();
    };
    EXPECT_EQ(hashOf(a, 2), hashOf(b, 2));

    const auto onlyB = inspect.getPasswordsItemInfo("vault-x", {b, "no-such-item", archived});
    ASSERT_EQ(onlyB.size(), 1u);
    EXPECT_EQ(onlyB[0].itemUuid, b);
    EXPECT_TRUE(inspect.getPasswordsItemInfo("vault-x", {"no-such-item"}).empty());
}

// A statement that cannot run gives empty answers and one Debug line carrying
// the database's error text, never an exception.
TEST_F(AuditItemSetsTest, FailedStatementsGiveEmptyResultsAndLogTheError) {
    const auto weak = login("abc");
    setField(weak, 2, "strength=0");
    loggedLines().clear();
    Logger::setLogSink(&collectLine);
    Logger::setLevel(LogLevel::Debug);
    exec("ALTER TABLE itemfield RENAME TO itemfield_gone");

    auto inspect = inspector();
    EXPECT_EQ(inspect.getWeakPasswordItemCount(), 0);
    EXPECT_TRUE(inspect.getWeakPasswordItemUUIDs().empty());
    EXPECT_EQ(inspect.getPwnedPasswordItemCount(), 0);
    EXPECT_TRUE(inspect.getExcludedPasswordItemUUIDs().empty());
    EXPECT_TRUE(inspect.getPasswordAgeBucketItemUUIDs("old-3y", now).empty());
    EXPECT_TRUE(inspect.getUrlExpiryRows().empty());
    EXPECT_EQ(inspect.getItemExpiringTimeInDays(weak, 0, true), -1);
    EXPECT_FALSE(inspect.recalculatePasswordsStrength());

    Logger::setLevel(LogLevel::Verbose);
    Logger::setLogSink(nullptr);
    const auto& lines = loggedLines();
    const bool logged = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("SecurityInspector") != std::string::npos &&
               line.find("Error while preparing query of getting weak passwords.") != std::string::npos &&
               line.find("no such table") != std::string::npos;
    });
    EXPECT_TRUE(logged);
    exec("ALTER TABLE itemfield_gone RENAME TO itemfield");
}

TEST_F(AuditItemSetsTest, ClosedVaultAnswersNothing) {
    const auto weak = login("abc");
    setField(weak, 2, "strength=0");
    vault().close();
    auto inspect = inspector();
    EXPECT_EQ(inspect.getWeakPasswordItemCount(), 0);
    EXPECT_TRUE(inspect.getItemsHavingPasswordUUIDs().empty());
    EXPECT_TRUE(inspect.recalculatePasswordsStrength());
}

} // namespace
} // namespace Ovelin::Testing
