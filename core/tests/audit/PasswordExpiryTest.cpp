#include "InspectorFixture.h"

#include <map>

namespace Ovelin::Testing {
namespace {

class PasswordExpiryTest : public InspectorFixture {
protected:
    // A login whose password changed `age` seconds before now.
    std::string changedAgo(std::int64_t age, const std::string& url = "") {
        const auto uuid = login("pw-" + std::to_string(age), url);
        setField(uuid, 2, "value_updated_at=" + std::to_string(now - age));
        return uuid;
    }
    std::int64_t today() const { return now - now % kDay; }
};

TEST_F(PasswordExpiryTest, AgeBandsAreExclusiveAndSkipWhatTheAuditIgnores) {
    std::map<std::string, std::string> u;
    u["1200d"] = changedAgo(1200 * kDay);
    u["400d"] = changedAgo(400 * kDay);
    u["365d"] = changedAgo(365 * kDay);
    u["200d"] = changedAgo(200 * kDay);
    u["100d"] = changedAgo(100 * kDay);
    u["10d"] = changedAgo(10 * kDay);
    u["excluded"] = changedAgo(400 * kDay);
    setField(u["excluded"], 2, "excluded=1");
    u["trashed"] = changedAgo(400 * kDay);
    setItem(u["trashed"], "trashed=1");
    u["webform"] = addItem({{4100, "password", "form"}});
    setField(u["webform"], 4100, "value_updated_at=" + std::to_string(now - 400 * kDay));

    const struct {
        const char* band;
        std::vector<std::string> expected;
    } cases[] = {
        {"old-3y", {u["1200d"]}},    {"old-1y-3y", {u["400d"]}}, // exactly 365 days old is in neither
                                                                 // neighbouring band
        {"old-6m-12m", {u["200d"]}}, {"old-3m-6m", {u["100d"]}}, {"Old-3y", {}}, {"expired", {}},
    };
    auto inspect = inspector();
    for (const auto& c : cases)
        EXPECT_EQ(sorted(inspect.getPasswordAgeBucketItemUUIDs(c.band, now)), sorted(c.expected)) << c.band;
    // All bands at once give what each band gives alone.
    std::vector<std::string> bands;
    for (const auto& c : cases)
        bands.emplace_back(c.band);
    auto together = inspect.getPasswordAgeBuckets(bands, now);
    for (const auto& c : cases)
        EXPECT_EQ(sorted(together[c.band]), sorted(c.expected)) << c.band;
}

TEST_F(PasswordExpiryTest, PeriodComesFromDomainThenHostThenDefaultThenTheField) {
    const DomainExpiryMap rules = {{"example.com", 10 * kDay},
                                   {"login.other.org", 20 * kDay},
                                   {"other.org", 0},
                                   {"host.net", 30 * kDay}};
    const DomainExpiryMap hostOnly = {{"login.host.net", 5 * kDay}};
    const struct {
        std::string url;
        std::int64_t ownExpiry;
        std::int32_t defaultDays;
        const DomainExpiryMap* map;
        std::uint64_t expected;
    } cases[] = {
        {"", 0, 90, &rules, 7776000},                                    // the default days
        {"https://nowhere.test", 2592000, 0, &rules, 2592000},           // no default: the field's own
        {"https://nowhere.test", 0, 0, &rules, 0},                       // nothing: never expires
        {"https://www.example.com/login", 0, 90, &rules, 10 * kDay},     // registrable domain
        {"https://login.other.org", 3 * kDay, 90, &rules, 3 * kDay},     // the domain's 0 wins over the host,
                                                                         // and gives the field's own period
        {"https://login.host.net", 0, 90, &rules, 30 * kDay},            // domain rule wins over the host
        {"https://login.host.net", 0, 90, &hostOnly, 5 * kDay},          // host rule without a domain rule
        {"https://other.host.net", 0, 90, &hostOnly, 90 * kDay},         // another host: the default
        {"https://a.example.com", 0, 40000, &hostOnly, 40000ull * kDay}, // no 32-bit overflow
    };
    for (const auto& c : cases) {
        const ItemUrlExpiryRow row{"item", c.url, now, c.ownExpiry};
        EXPECT_EQ(SecurityInspector::getPasswordExpiryPeriod(row, c.defaultDays, *c.map), c.expected)
            << c.url << " own " << c.ownExpiry << " default " << c.defaultDays;
    }
}

TEST_F(PasswordExpiryTest, ExpiryBandsCountFromTheStartOfToday) {
    // Default 30 days; each password expires at the time named.
    auto expiringAt = [&](std::int64_t when) { return changedAgo(now - (when - 30 * kDay)); };
    std::map<std::string, std::string> u;
    u["laterToday"] = expiringAt(now + 3600);
    u["edge"] = expiringAt(today() + 2 * kDay); // both bands include it
    u["in4days"] = expiringAt(today() + 4 * kDay);
    u["in9days"] = expiringAt(today() + 9 * kDay);
    u["yesterday"] = expiringAt(today() - 3600);
    // A website rule: 10 days for example.com, changed 5 days ago -> 5 days left.
    u["byDomain"] = changedAgo(5 * kDay, "https://shop.example.com");
    // Two passwords of one item in the same band give it once.
    u["twice"] = addItem({{2, "password", "a"}, {6, "password", "b"}});
    setField(u["twice"], 2, "value_updated_at=" + std::to_string(now - 27 * kDay));
    setField(u["twice"], 6, "value_updated_at=" + std::to_string(now - 28 * kDay));
    const DomainExpiryMap map = {{"example.com", 10 * kDay}};

    const struct {
        const char* band;
        std::vector<std::string> expected;
    } cases[] = {
        {"expire-tomorrow", {u["laterToday"], u["edge"]}},
        {"expire-week", {u["edge"], u["in4days"], u["byDomain"], u["twice"]}},
        {"expiring-soon", {u["laterToday"], u["edge"], u["in4days"], u["byDomain"], u["twice"]}},
        {"expired", {}},
        {"Expire-week", {}},
    };
    auto inspect = inspector();
    for (const auto& c : cases)
        EXPECT_EQ(sorted(inspect.getExpiryBucketItemUUIDs(c.band, 30, map)), sorted(c.expected)) << c.band;
    std::vector<std::string> bands;
    for (const auto& c : cases)
        bands.emplace_back(c.band);
    auto together = inspect.getExpiryBuckets(bands, 30, map);
    for (const auto& c : cases)
        EXPECT_EQ(sorted(together[c.band]), sorted(c.expected)) << c.band;

    // Days left of single items under the same rules.
    EXPECT_EQ(inspect.getItemExpiringTimeInDays(u["laterToday"], 30 * kDay, true), 0);
    EXPECT_EQ(inspect.getItemExpiringTimeInDays(u["in4days"], 30 * kDay, true), 4);
    EXPECT_EQ(inspect.getItemExpiringTimeInDays(u["yesterday"], 30 * kDay, true), -1);
    EXPECT_EQ(inspect.getItemExpiringTimeInDays(u["twice"], 30 * kDay, true), 2); // the earlier one
    EXPECT_EQ(inspect.getItemExpiringTimeInDays("no-such-item", 30 * kDay, true), -1);
}

TEST_F(PasswordExpiryTest, ExpiringDaysUseTheFieldsOwnPeriodWhenAsked) {
    const auto own = changedAgo(2 * kDay);
    setField(own, 2, "expiry=" + std::to_string(5 * kDay));
    const auto none = changedAgo(0);
    auto inspect = inspector();
    EXPECT_EQ(inspect.getItemExpiringTimeInDays(own, 0, false), 3);
    EXPECT_EQ(inspect.getItemExpiringTimeInDays(own, 10 * kDay, false), 8); // the override wins
    // Without the flag a field with no period of its own is left out, even with an override.
    EXPECT_EQ(inspect.getItemExpiringTimeInDays(none, 10 * kDay, false), -1);
    EXPECT_EQ(inspect.getItemExpiringTimeInDays(none, 10 * kDay, true), 10);
    // A password with no period at all never expires, however new it is.
    EXPECT_EQ(inspect.getItemExpiringTimeInDays(none, 0, true), -1);
}

TEST_F(PasswordExpiryTest, ExpiredPasswordsUnderTeamRules) {
    const auto old = changedAgo(40 * kDay);
    const auto recent = changedAgo(20 * kDay);
    const auto longRule = changedAgo(40 * kDay, "https://www.example.com");
    const auto ownExpired = changedAgo(2 * kDay);
    setField(ownExpired, 2, "expiry=" + std::to_string(kDay));
    const auto twoExpired = addItem({{2, "password", "a"}, {6, "password", "b"}});
    setField(twoExpired, 2, "value_updated_at=" + std::to_string(now - 50 * kDay));
    setField(twoExpired, 6, "value_updated_at=" + std::to_string(now - 60 * kDay));
    const auto trashed = changedAgo(40 * kDay);
    setItem(trashed, "trashed=1");
    const DomainExpiryMap map = {{"example.com", 60 * kDay}};

    auto inspect = inspector();
    // Under a default of 30 days the field's own single day does not apply;
    // the website's 60 days keep its 40-day-old password valid.
    const auto expired = inspect.getExpiredPasswordItemUUIDs(30, map);
    EXPECT_EQ(expired, sorted({old, twoExpired}));
    for (const auto& uuid : {recent, longRule, ownExpired, trashed})
        EXPECT_EQ(std::count(expired.begin(), expired.end(), uuid), 0);
    // Without team rules only the field's own period counts.
    EXPECT_EQ(inspect.getExpiredPasswordItemUUIDs(0, {}), std::vector<std::string>{ownExpired});
}

TEST_F(PasswordExpiryTest, UrlExpiryRowsOnePerPasswordWithTheFirstUrl) {
    const auto two = addItem({{2, "password", "a"},
                              {3, "url", "https://second.example"},
                              {6, "password", "b"},
                              {7, "url", ""},
                              {8, "url", "https://third.example"}});
    setField(two, 3, "orde=5");
    setField(two, 8, "orde=4");
    setField(two, 2, "expiry=100");
    const auto bare = login("pw");
    login(""); // an empty password gives no row

    std::multimap<std::string, ItemUrlExpiryRow> rows;
    for (const auto& row : inspector().getUrlExpiryRows())
        rows.emplace(row.item_uuid, row);
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_EQ(rows.count(two), 2u);
    std::int64_t expirySum = 0;
    for (auto [it, end] = rows.equal_range(two); it != end; ++it) {
        EXPECT_EQ(it->second.url, "https://third.example");
        expirySum += it->second.expiry;
    }
    EXPECT_EQ(expirySum, 100);
    EXPECT_EQ(rows.find(bare)->second.url, "");
}

TEST_F(PasswordExpiryTest, ExpiredCardsByTheirExpiryText) {
    const struct {
        std::string text;
        bool expired;
    } cases[] = {
        {"01/20", true}, {" 02/2019 ", true},   {"12/99", false},
        {"", false},     {"not a date", false}, {"13/20", false},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        const auto uuid = addItem({{7, "ccExpiry", c.text}}, "creditcard");
        if (c.expired)
            expected.push_back(uuid);
    }
    const auto twoCards = addItem({{7, "ccExpiry", "01/20"}, {9, "ccExpiry", "03/21"}}, "creditcard");
    const auto excluded = addItem({{7, "ccExpiry", "01/20"}}, "creditcard");
    setField(excluded, 7, "excluded=1");
    const auto archived = addItem({{7, "ccExpiry", "01/20"}}, "creditcard");
    setItem(archived, "archived=1");
    expected.push_back(twoCards);
    expected.push_back(twoCards); // once per expired field

    EXPECT_EQ(inspector().getExpiredCreditCardItemUUIDs(), sorted(expected));
}

TEST_F(PasswordExpiryTest, EarliestPasswordChangeTimes) {
    EXPECT_EQ(inspector().getOldestPasswordTime(), 0);
    const auto a = addItem({{2, "password", "a"}, {6, "password", "b"}, {7, "ccTxnpassword", "1"}});
    setField(a, 2, "value_updated_at=5000");
    setField(a, 6, "value_updated_at=3000");
    setField(a, 7, "value_updated_at=1000"); // only type "password" counts
    const auto b = login("c");
    setField(b, 2, "value_updated_at=9000");
    auto inspect = inspector();
    EXPECT_EQ(inspect.getOldestPasswordTime(), 3000);
    const auto earliest = inspect.getEarliestPWTimeForAllItems(8000);
    EXPECT_EQ(earliest, (std::unordered_map<std::string, std::uint64_t>{{a, 3000}}));
}

} // namespace
} // namespace Ovelin::Testing
