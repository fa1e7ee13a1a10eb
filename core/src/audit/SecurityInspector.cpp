#include "audit/SecurityInspector.h"

#include "audit/AuditQuery.h"
#include "audit/AuditRules.h"
#include "items/ItemSql.h"
#include "utils/DateUtils.h"
#include "vault/SqlStatement.h"
#include "vault/Vault.h"

#include <algorithm>
#include <iterator>

namespace Ovelin {

namespace {

constexpr const char* kContext = "SecurityInspector";

constexpr const char* kWeakCount =
    "select COUNT(uuid) from item where uuid in (select item_uuid from itemfield where itemfield.type like "
    "'%password' and itemfield.value !='' and (itemfield.strength=0 or itemfield.strength= 1) and "
    "itemfield.deleted=0 and itemfield.excluded=0 and itemfield.item_field_uid NOT BETWEEN 4001 AND 4998) "
    "and "
    "trashed=0 and archived=0 and deleted=0 ";

constexpr const char* kWeakUuids =
    "select DISTINCT item.uuid,itemfield.strength from itemfield,item where itemfield.type like '%password' "
    "and itemfield.value !='' and (itemfield.strength=0 or itemfield.strength=1) and itemfield.deleted=0 and "
    "itemfield.excluded=0 and item.trashed=0 and item.archived=0 and item.deleted=0 and item.uuid = "
    "itemfield.item_uuid and itemfield.item_field_uid NOT BETWEEN 4001 AND 4998";

constexpr const char* kPwnedCount =
    "select COUNT(uuid) from item where uuid in (select item_uuid from itemfield where itemfield.type like "
    "'%password' and itemfield.value !='' and (itemfield.strength= -2) and itemfield.deleted=0 and "
    "itemfield.excluded=0 and itemfield.item_field_uid NOT BETWEEN 4001 AND 4998) and trashed=0 and "
    "archived=0 and deleted=0 ";

constexpr const char* kPwnedUuids =
    "select DISTINCT item.uuid from itemfield,item where itemfield.type like '%password' and itemfield.value "
    "!='' and (itemfield.strength= -2) and itemfield.deleted=0 and itemfield.excluded=0 and item.trashed=0 "
    "and item.archived=0 and item.deleted=0 and item.uuid = itemfield.item_uuid and itemfield.item_field_uid "
    "NOT BETWEEN 4001 AND 4998";

constexpr const char* kExcellentUuids =
    "SELECT DISTINCT item.uuid FROM itemfield,item WHERE itemfield.type like '%password' AND "
    "itemfield.value!='' AND (itemfield.strength=4) AND itemfield.deleted=0 AND itemfield.excluded=0 AND "
    "item.trashed=0 AND item.archived=0 AND item.deleted=0 AND item.uuid = itemfield.item_uuid AND "
    "itemfield.item_field_uid NOT BETWEEN 4001 AND 4998";

constexpr const char* kExcludedUuids =
    "select uuid from item where uuid in (select item_uuid  from itemfield where (type like '%password' or "
    "type='ccExpiry') and value !='' and deleted=0 and excluded=1 and itemfield.item_field_uid NOT BETWEEN "
    "4001 AND 4998) and trashed=0 and deleted=0 and archived=0";

constexpr const char* kNonCompliantUuids =
    "select distinct item_uuid from itemfield where itemfield.type like '%password' and itemfield.value !='' "
    "and itemfield.non_compliant != 0 and item_uuid in (select item.uuid from item where item.trashed = 0 "
    "and "
    "item.deleted = 0 and item.archived = 0) and itemfield.deleted=0 and itemfield.excluded=0 and "
    "itemfield.item_field_uid NOT BETWEEN ? AND ?";

constexpr const char* kWithPasswordUuids =
    "SELECT DISTINCT item.uuid FROM item,itemfield WHERE itemfield.type like '%password' AND itemfield.value "
    "!= '' AND item.trashed = 0 AND item.archived = 0 AND item.deleted = 0 AND item.uuid = "
    "itemfield.item_uuid";

constexpr const char* kPasswordInfos =
    "SELECT itemfield.item_uuid, itemfield.item_field_uid, itemfield.hash, itemfield.initial FROM item, "
    "itemfield WHERE item.uuid = itemfield.item_uuid AND item.trashed = 0 AND item.archived = 0 AND "
    "item.deleted = 0 AND itemfield.value != '' AND itemfield.hash != '' AND itemfield.initial != '' AND "
    "itemfield.deleted = 0 AND itemfield.excluded = 0 AND (itemfield.type = 'password' OR itemfield.type = "
    "'ccTxnpassword') AND itemfield.item_field_uid NOT BETWEEN 4001 AND 4998";

// Every password or card-expiry field with a value of a live item, with what
// each view's own look-up asks of it: one column per view, 1 where the field
// puts its item in the view. A condition on a NULL column reads as 0, as it
// fails the look-ups' WHERE.
constexpr const char* kPasswordFieldViews =
    // The distinct field types are walked on the type index, so only the
    // rows of the matching types are read.
    "WITH RECURSIVE types(type) AS (SELECT MIN(type) FROM itemfield UNION ALL SELECT (SELECT MIN(type) "
    "FROM itemfield WHERE type > types.type) FROM types WHERE types.type IS NOT NULL) "
    "SELECT itemfield.item_uuid, "
    "(itemfield.type like '%password' AND (itemfield.strength=0 OR itemfield.strength=1) AND "
    "itemfield.deleted=0 AND itemfield.excluded=0 AND itemfield.item_field_uid NOT BETWEEN 4001 AND 4998), "
    "(itemfield.type like '%password' AND itemfield.strength=-2 AND itemfield.deleted=0 AND "
    "itemfield.excluded=0 AND itemfield.item_field_uid NOT BETWEEN 4001 AND 4998), "
    "(itemfield.type like '%password' AND itemfield.strength=4 AND itemfield.deleted=0 AND "
    "itemfield.excluded=0 AND itemfield.item_field_uid NOT BETWEEN 4001 AND 4998), "
    "((itemfield.type like '%password' OR itemfield.type='ccExpiry') AND itemfield.deleted=0 AND "
    "itemfield.excluded=1 AND itemfield.item_field_uid NOT BETWEEN 4001 AND 4998), "
    "(itemfield.type like '%password' AND itemfield.non_compliant != 0 AND itemfield.deleted=0 AND "
    "itemfield.excluded=0 AND itemfield.item_field_uid NOT BETWEEN 4001 AND 4998), "
    "(itemfield.type like '%password') "
    "FROM itemfield CROSS JOIN item ON item.uuid = itemfield.item_uuid WHERE item.trashed=0 AND "
    "item.archived=0 AND "
    "item.deleted=0 AND itemfield.value != '' AND itemfield.type IN (SELECT type FROM types WHERE type "
    "like '%password' OR type='ccExpiry')";

// The views of kPasswordFieldViews in the order of its columns.
constexpr const char* kPasswordFieldViewNames[] = {"weak",          "pwned",        "excellent",
                                                   "excluded",      "non_compliant", "with_password"};

} // namespace

SecurityInspector::SecurityInspector(Vault* vault, Clock clock)
    : BaseItemManager(vault), m_clock(std::move(clock)) {}

SecurityInspector::~SecurityInspector() = default;

std::uint64_t SecurityInspector::now() const {
    return m_clock ? m_clock() : currentTimeSeconds();
}

std::vector<std::string> SecurityInspector::readUuids(const std::string& sql, const char* message) const {
    std::vector<std::string> uuids;
    AuditQuery(vault).run(
        sql, nullptr, [&](SqlStatement& row) { uuids.push_back(row.text(0)); }, kContext, message);
    return uuids;
}

std::int32_t SecurityInspector::readCount(const std::string& sql, const char* message) const {
    std::int32_t count = 0;
    AuditQuery(vault).run(
        sql, nullptr, [&](SqlStatement& row) { count = row.integer(0); }, kContext, message);
    return count;
}

// ---- audit item sets ----------------------------------------------------------

std::int32_t SecurityInspector::getWeakPasswordItemCount() const {
    return readCount(kWeakCount, "Error while preparing query of getting weak passwords.");
}

std::unordered_map<std::string, std::int32_t> SecurityInspector::getWeakPasswordItemUUIDs() const {
    std::unordered_map<std::string, std::int32_t> weak;
    AuditQuery(vault).run(
        kWeakUuids, nullptr, [&](SqlStatement& row) { weak[row.text(0)] = row.integer(1); }, kContext,
        "Error while preparing query of getting weak passwords.");
    return weak;
}

std::int32_t SecurityInspector::getPwnedPasswordItemCount() const {
    return readCount(kPwnedCount, "Error while preparing query of getting pwned passwords.");
}

std::vector<std::string> SecurityInspector::getPwnedPasswordItemUUIDs() const {
    return readUuids(kPwnedUuids, "Error while preparing query of getting pwned passwords.");
}

std::vector<std::string> SecurityInspector::getExcellentPasswordItemsUUIDs() const {
    return readUuids(kExcellentUuids, "Error while preparing query of getting excellent passwords.");
}

std::vector<std::string> SecurityInspector::getExcludedPasswordItemUUIDs() const {
    return readUuids(kExcludedUuids, nullptr);
}

std::vector<std::string> SecurityInspector::getNonCompliantPasswordUUIDs() const {
    // Stored verdicts of a rule the organisation no longer checks are stale.
    if (!AuditRules::forTeam(getTeamId()).useCompliance)
        return {};
    std::vector<std::string> uuids;
    AuditQuery(vault).run(
        kNonCompliantUuids, [](SqlStatement& statement) { statement.bind(1, 4001).bind(2, 4998); },
        [&](SqlStatement& row) { uuids.push_back(row.text(0)); }, kContext,
        "Error while preparing query of getting non compliant passwords.");
    return uuids;
}

std::vector<std::string> SecurityInspector::getItemsHavingPasswordUUIDs() const {
    return readUuids(kWithPasswordUuids, nullptr);
}

std::unordered_map<std::string, std::vector<std::string>>
SecurityInspector::getPasswordFieldViews(const std::vector<std::string>& views) const {
    constexpr std::size_t kViews = std::size(kPasswordFieldViewNames);
    std::unordered_map<std::string, std::vector<std::string>> result;
    bool wanted[kViews] = {};
    bool any = false;
    for (std::size_t i = 0; i < kViews; ++i)
        for (const auto& view : views)
            if (view == kPasswordFieldViewNames[i]) {
                wanted[i] = any = true;
                result[view];
            }
    // Stored verdicts of a rule the organisation no longer checks are stale.
    if (wanted[4] && !AuditRules::forTeam(getTeamId()).useCompliance)
        wanted[4] = false;
    if (!any)
        return result;
    std::vector<std::string>* lists[kViews] = {};
    for (std::size_t i = 0; i < kViews; ++i)
        if (wanted[i])
            lists[i] = &result[kPasswordFieldViewNames[i]];
    AuditQuery(vault).run(
        kPasswordFieldViews, nullptr,
        [&](SqlStatement& row) {
            std::string uuid;
            for (std::size_t i = 0; i < kViews; ++i)
                if (lists[i] && row.integer(static_cast<int>(i) + 1) != 0) {
                    if (uuid.empty())
                        uuid = row.text(0);
                    lists[i]->push_back(uuid);
                }
        },
        kContext, "Error while preparing query of getting password field views.");
    for (auto& [view, uuids] : result) {
        std::sort(uuids.begin(), uuids.end());
        uuids.erase(std::unique(uuids.begin(), uuids.end()), uuids.end());
    }
    return result;
}

std::vector<std::string> SecurityInspector::getNewerItemUUIDs(std::uint64_t since) const {
    const std::string n = std::to_string(since);
    const std::string sql =
        "SELECT itemfield.item_uuid FROM item,itemfield WHERE itemfield.item_uuid=item.uuid and "
        "(itemfield.updated_at > " +
        n + " or item.updated_at > " + n + "  or item.meta_updated_at > " + n + " )";
    std::vector<std::string> uuids;
    const std::string message = "Error while preparing query of getNewerPasswordsItemUUIDs. " + sql;
    AuditQuery(vault).run(
        sql, nullptr, [&](SqlStatement& row) { uuids.push_back(row.text(0)); }, kContext, message.c_str());
    return uuids;
}

std::vector<IdenticalPasswordInfo>
SecurityInspector::getPasswordsItemInfo(const std::string& vaultUuid,
                                        const std::vector<std::string>& itemUuids) const {
    std::vector<IdenticalPasswordInfo> infos;
    const auto visit = [&](SqlStatement& row) {
        IdenticalPasswordInfo info;
        info.vaultUuid = vaultUuid;
        info.itemUuid = row.text(0);
        info.fieldUid = row.integer(1);
        info.hash = row.text(2);
        info.initial = row.text(3);
        infos.push_back(std::move(info));
    };
    const auto readSlice = [&](const std::string& sql, const std::vector<std::string>& texts) {
        const std::string message = "Error while preparing query of getting duplicate passwords. " + sql;
        return AuditQuery(vault).run(
            sql, [&](SqlStatement& statement) { statement.bindTexts(1, texts); }, visit, kContext,
            message.c_str());
    };
    if (itemUuids.empty()) {
        readSlice(kPasswordInfos, {});
        return infos;
    }
    // Long lists run in slices: one statement takes only so many parameters.
    ItemSql::forEachSlice(itemUuids, [&](const std::vector<std::string>& slice) {
        return readSlice(std::string(kPasswordInfos) + " AND item.uuid IN (" +
                             ItemSql::placeholders(slice.size()) + ")",
                         slice);
    });
    return infos;
}

} // namespace Ovelin
