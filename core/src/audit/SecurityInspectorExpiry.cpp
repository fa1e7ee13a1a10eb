#include "audit/AuditQuery.h"
#include "audit/SecurityInspector.h"
#include "items/ItemJsonServices.h"
#include "url/UrlUtils.h"
#include "utils/StringUtils.h"
#include "vault/SqlStatement.h"

#include <algorithm>
#include <unordered_set>

namespace Ovelin {

namespace {

constexpr const char* kContext = "SecurityInspector";
constexpr std::uint64_t kDay = 86400;

constexpr const char* kOldestPassword =
    "select MIN(value_updated_at) from itemfield where itemfield.deleted=0 and itemfield.value!='' and "
    "type='password'";

constexpr const char* kEarliestPerItem = "select item_uuid, MIN(value_updated_at) from itemfield where "
                                         "itemfield.deleted=0 and itemfield.value!='' "
                                         "and type='password' and value_updated_at<? group by item_uuid";

constexpr const char* kUrlExpiryRows =
    "WITH first_url AS (SELECT f.item_uuid, f.value AS url FROM itemfield f JOIN (SELECT item_uuid, "
    "MIN(orde) "
    "AS min_orde FROM itemfield WHERE deleted=0 AND type='url' AND value!='' GROUP BY item_uuid) x ON "
    "f.item_uuid = x.item_uuid AND f.orde = x.min_orde WHERE deleted = 0 AND type='url' AND value!='') "
    "SELECT "
    "i.uuid AS item_uuid, IFNULL(u.url, '') AS url, p.value_updated_at, p.expiry FROM item i JOIN itemfield "
    "p "
    "ON p.item_uuid = i.uuid AND p.type = 'password' AND p.value != '' AND p.deleted = 0  LEFT JOIN "
    "first_url "
    "u ON u.item_uuid = i.uuid WHERE i.deleted = 0 AND i.archived = 0 AND i.trashed = 0";

constexpr const char* kExpiringFields =
    "SELECT expiry, value_updated_at FROM itemfield WHERE item_uuid = ? AND type LIKE '%password' AND value "
    "!= '' AND deleted = 0 AND excluded = 0";

constexpr const char* kCardExpiries =
    "SELECT uuid, value, type FROM item INNER JOIN itemfield ON item.uuid = itemfield.item_uuid WHERE "
    "item.trashed = 0 AND item.archived = 0 AND item.deleted = 0 and itemfield.item_field_uid NOT BETWEEN "
    "4001 "
    "AND 4998 AND itemfield.excluded=0 AND itemfield.type = 'ccExpiry' ORDER BY uuid";

// now - seconds, never below 0 (a clock near 1970 has no older band).
std::uint64_t before(std::uint64_t now, std::uint64_t seconds) {
    return now > seconds ? now - seconds : 0;
}

// A row's expiry time; 0 periods never expire and give nothing.
bool expiryTime(const ItemUrlExpiryRow& row, std::uint64_t period, std::uint64_t& time) {
    if (period == 0)
        return false;
    const std::int64_t changed = row.value_updated_at;
    time = period + static_cast<std::uint64_t>(std::max<std::int64_t>(changed, 0));
    return true;
}

} // namespace

std::vector<std::string> SecurityInspector::getOldPasswordItemUUIDs(std::uint64_t before,
                                                                    std::uint64_t after) const {
    const std::string sql =
        "select uuid from item where uuid in (select item_uuid from itemfield where itemfield.deleted=0 and "
        "itemfield.excluded=0 and itemfield.value_updated_at < " +
        std::to_string(before) + " and itemfield.value_updated_at > " + std::to_string(after) +
        " and  itemfield.type like '%password' and itemfield.value !='' and itemfield.item_field_uid NOT "
        "BETWEEN 4001 AND 4998) and item.archived=0 and item.trashed=0 and item.deleted=0";
    return readUuids(sql, "Error while preparing query of getting old passwords.");
}

std::vector<std::string> SecurityInspector::getPasswordAgeBucketItemUUIDs(const std::string& band,
                                                                          std::uint64_t now) const {
    // Both bounds exclusive: a password exactly a band's age old is in neither band.
    std::uint64_t after = now;
    std::uint64_t upTo = now;
    if (band == "old-3y") {
        after = 0;
        upTo = before(now, 94608000);
    } else if (band == "old-1y-3y") {
        after = before(now, 94608000);
        upTo = before(now, 31536000);
    } else if (band == "old-6m-12m") {
        after = before(now, 31536000);
        upTo = before(now, 15552000);
    } else if (band == "old-3m-6m") {
        after = before(now, 15552000);
        upTo = before(now, 7776000);
    }
    return getOldPasswordItemUUIDs(upTo, after);
}

std::unordered_map<std::string, std::vector<std::string>>
SecurityInspector::getPasswordAgeBuckets(const std::vector<std::string>& bands, std::uint64_t now) const {
    struct Band {
        std::string name;
        std::uint64_t after;
        std::uint64_t upTo;
        std::unordered_set<std::string> found;
    };
    std::vector<Band> open;
    for (const auto& name : bands) {
        if (name == "old-3y")
            open.push_back({name, 0, before(now, 94608000), {}});
        else if (name == "old-1y-3y")
            open.push_back({name, before(now, 94608000), before(now, 31536000), {}});
        else if (name == "old-6m-12m")
            open.push_back({name, before(now, 31536000), before(now, 15552000), {}});
        else if (name == "old-3m-6m")
            open.push_back({name, before(now, 15552000), before(now, 7776000), {}});
    }
    std::unordered_map<std::string, std::vector<std::string>> result;
    for (const auto& name : bands)
        result[name];
    if (open.empty())
        return result;
    // The fields the per-band query reads, each band's bounds applied here.
    AuditQuery(vault).run(
        // The distinct field types are walked on the type index, so only
        // the rows of the password types are read.
        "with recursive types(type) as (select min(type) from itemfield union all select (select "
        "min(type) from itemfield where type > types.type) from types where types.type is not null) "
        "select itemfield.item_uuid, itemfield.value_updated_at from itemfield cross join item on "
        "item.uuid = itemfield.item_uuid where itemfield.deleted=0 and itemfield.excluded=0 and "
        "itemfield.type in (select type from types where type like '%password') and itemfield.value !='' "
        "and itemfield.item_field_uid NOT BETWEEN 4001 AND 4998 and item.archived=0 and item.trashed=0 and "
        "item.deleted=0",
        nullptr,
        [&](SqlStatement& row) {
            const std::int64_t changed = row.int64(1);
            for (Band& band : open)
                if (changed < static_cast<std::int64_t>(band.upTo) && changed > static_cast<std::int64_t>(band.after))
                    band.found.insert(row.text(0));
        },
        kContext, "Error while preparing query of getting old passwords.");
    for (Band& band : open)
        result[band.name].assign(band.found.begin(), band.found.end());
    return result;
}

std::int64_t SecurityInspector::getOldestPasswordTime() const {
    std::int64_t oldest = 0;
    AuditQuery(vault).run(
        kOldestPassword, nullptr, [&](SqlStatement& row) { oldest = row.isNull(0) ? 0 : row.int64(0); },
        kContext, nullptr);
    return oldest;
}

std::unordered_map<std::string, std::uint64_t>
SecurityInspector::getEarliestPWTimeForAllItems(std::uint64_t before) const {
    std::unordered_map<std::string, std::uint64_t> earliest;
    AuditQuery(vault).run(
        kEarliestPerItem,
        [&](SqlStatement& statement) { statement.bind(1, static_cast<std::int64_t>(before)); },
        [&](SqlStatement& row) { earliest[row.text(0)] = static_cast<std::uint64_t>(row.int64(1)); },
        kContext, nullptr);
    return earliest;
}

std::vector<ItemUrlExpiryRow> SecurityInspector::getUrlExpiryRows() const {
    std::vector<ItemUrlExpiryRow> rows;
    AuditQuery(vault).run(
        kUrlExpiryRows, nullptr,
        [&](SqlStatement& row) {
            rows.push_back({row.text(0), row.text(1), row.int64(2), row.int64(3)});
        },
        "Ovelin::SecurityInspector::getUrlExpiryRows", "Error while preparing query of getUrlExpiryRows ");
    return rows;
}

std::uint64_t SecurityInspector::getPasswordExpiryPeriod(const ItemUrlExpiryRow& row,
                                                         std::int32_t defaultDays,
                                                         const DomainExpiryMap& domainExpiry) {
    const std::uint64_t own = row.expiry > 0 ? static_cast<std::uint64_t>(row.expiry) : 0;
    if (!domainExpiry.empty() && !row.url.empty()) {
        // A rule for the registrable domain covers every host under it and wins.
        for (const bool wantHost : {false, true}) {
            const auto it = domainExpiry.find(UrlUtils::getHostOrDomain(row.url, wantHost));
            if (it != domainExpiry.end())
                return it->second != 0 ? it->second : own;
        }
    }
    if (defaultDays > 0)
        return static_cast<std::uint64_t>(defaultDays) * kDay;
    return own;
}

std::vector<std::string> SecurityInspector::getExpiryBucketItemUUIDs(const std::string& band,
                                                                     std::int32_t defaultDays,
                                                                     DomainExpiryMap domainExpiry) const {
    const std::uint64_t current = now();
    const std::uint64_t today = current - current % kDay;
    std::uint64_t earliest = current;
    std::uint64_t latest = current;
    if (band == "expire-tomorrow") {
        latest = today + 2 * kDay;
    } else if (band == "expire-week") {
        earliest = today + 2 * kDay;
        latest = today + 7 * kDay;
    } else if (band == "expiring-soon") {
        latest = today + 7 * kDay;
    }
    std::unordered_set<std::string> found;
    for (const auto& row : getUrlExpiryRows()) {
        std::uint64_t time = 0;
        if (!expiryTime(row, getPasswordExpiryPeriod(row, defaultDays, domainExpiry), time))
            continue;
        if (earliest <= time && time <= latest)
            found.insert(row.item_uuid);
    }
    return {found.begin(), found.end()};
}

std::unordered_map<std::string, std::vector<std::string>>
SecurityInspector::getExpiryBuckets(const std::vector<std::string>& bands, std::int32_t defaultDays,
                                    const DomainExpiryMap& domainExpiry) const {
    const std::uint64_t current = now();
    const std::uint64_t today = current - current % kDay;
    struct Band {
        std::string name;
        std::uint64_t earliest;
        std::uint64_t latest;
        std::unordered_set<std::string> found;
    };
    std::vector<Band> open;
    for (const auto& name : bands) {
        if (name == "expire-tomorrow")
            open.push_back({name, current, today + 2 * kDay, {}});
        else if (name == "expire-week")
            open.push_back({name, today + 2 * kDay, today + 7 * kDay, {}});
        else if (name == "expiring-soon")
            open.push_back({name, current, today + 7 * kDay, {}});
        else
            open.push_back({name, current, current, {}});
    }
    std::unordered_map<std::string, std::vector<std::string>> result;
    if (open.empty())
        return result;
    for (const auto& row : getUrlExpiryRows()) {
        std::uint64_t time = 0;
        if (!expiryTime(row, getPasswordExpiryPeriod(row, defaultDays, domainExpiry), time))
            continue;
        for (Band& band : open)
            if (band.earliest <= time && time <= band.latest)
                band.found.insert(row.item_uuid);
    }
    for (Band& band : open)
        result[band.name].assign(band.found.begin(), band.found.end());
    return result;
}

std::vector<std::string>
SecurityInspector::getExpiredPasswordItemUUIDs(std::int32_t defaultDays,
                                               const DomainExpiryMap& domainExpiry) const {
    const std::uint64_t current = now();
    std::vector<std::string> expired;
    for (const auto& row : getUrlExpiryRows()) {
        std::uint64_t time = 0;
        if (expiryTime(row, getPasswordExpiryPeriod(row, defaultDays, domainExpiry), time) && time < current)
            expired.push_back(row.item_uuid);
    }
    std::sort(expired.begin(), expired.end());
    expired.erase(std::unique(expired.begin(), expired.end()), expired.end());
    return expired;
}

std::int32_t SecurityInspector::getItemExpiringTimeInDays(const std::string& itemUuid,
                                                          std::uint64_t periodOverride,
                                                          bool includeFieldsWithoutOwnExpiry) const {
    const std::int64_t current = static_cast<std::int64_t>(now());
    const std::int64_t today = current - current % static_cast<std::int64_t>(kDay);
    constexpr std::int64_t kNone = 32767;
    std::int64_t fewest = kNone;
    std::string sql = kExpiringFields;
    if (!includeFieldsWithoutOwnExpiry)
        sql += " AND expiry != 0";
    AuditQuery(vault).run(
        sql, [&](SqlStatement& statement) { statement.bind(1, itemUuid); },
        [&](SqlStatement& row) {
            const std::int64_t period =
                periodOverride != 0 ? static_cast<std::int64_t>(periodOverride) : row.int64(0);
            // A field without any period never expires.
            if (period <= 0)
                return;
            const std::int64_t left = row.int64(1) + period - today;
            // Expired before today began: no longer "expiring".
            if (left < 0)
                return;
            fewest = std::min(fewest, left / static_cast<std::int64_t>(kDay));
        },
        kContext, "Error while preparing query of getting expiring before passwords.");
    return fewest == kNone ? -1 : static_cast<std::int32_t>(fewest);
}

std::vector<std::string> SecurityInspector::getExpiredCreditCardItemUUIDs() const {
    std::vector<std::string> expired;
    AuditQuery(vault).run(
        kCardExpiries, nullptr,
        [&](SqlStatement& row) {
            if (ItemJsonServices::isCardExpiryPast(StringUtils::trim(row.text(1))))
                expired.push_back(row.text(0));
        },
        kContext, "Error in fun getExpiredCreditCardItemUUIDs.");
    return expired;
}

} // namespace Ovelin
