#include "sync/Synchronizer.h"

#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "sync/VaultIdentity.h"
#include "utils/FileUtils.h"
#include "vault/SqlStatement.h"
#include "vault/Vault.h"
#include "vault/VaultHelper.h"
#include "vault/VaultLog.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <unordered_map>

namespace Ovelin {

namespace {

constexpr const char* kFailedRecord = R"({"real_sync_result":16})";

std::string errorText(sqlite3* db) {
    const char* message = db ? sqlite3_errmsg(db) : nullptr;
    return message ? message : "(null)";
}

std::string joinKey(const std::vector<std::string>& key) {
    std::string joined;
    for (const std::string& part : key) {
        joined += part;
        joined.push_back('\x1f');
    }
    return joined;
}

SyncTable folderTable() {
    using K = SyncColumnKind;
    return SyncTable("folder",
                     {{"uuid", K::Text},
                      {"title", K::Text},
                      {"icon", K::Text},
                      {"updated_at", K::Integer},
                      {"deleted", K::Integer},
                      {"parent_uuid", K::Text},
                      {"extra", K::Text}},
                     {"uuid"});
}

SyncTable folderItemsTable() {
    using K = SyncColumnKind;
    return SyncTable("folder_items",
                     {{"folder_uuid", K::Text},
                      {"item_uuid", K::Text},
                      {"updated_at", K::Integer},
                      {"deleted", K::Integer},
                      {"extra", K::Text}},
                     {"folder_uuid", "item_uuid"});
}

SyncTable customIconTable() {
    using K = SyncColumnKind;
    // An icon without data is written as a zero-length blob, never as NULL.
    return SyncTable("custom_icon",
                     {{"uuid", K::Text},
                      {"data", K::Blob},
                      {"updated_at", K::Integer},
                      {"deleted", K::Integer},
                      {"type", K::Text},
                      {"extra", K::Text}},
                     {"uuid"});
}

SyncTable categoryTable() {
    using K = SyncColumnKind;
    return SyncTable("category",
                     {{"uuid", K::Text},
                      {"title", K::Text},
                      {"icon", K::Text},
                      {"updated_at", K::Integer},
                      {"deleted", K::Integer},
                      {"extra", K::Text}},
                     {"uuid"});
}

SyncTable templateTable() {
    using K = SyncColumnKind;
    return SyncTable("template",
                     {{"uuid", K::Text},
                      {"title", K::Text},
                      {"cateogry_uuid", K::Text},
                      {"icon", K::Text},
                      {"field_json", K::Text},
                      {"updated_at", K::Integer},
                      {"deleted", K::Integer},
                      {"extra", K::Text}},
                     {"uuid"});
}

SyncTable shareInfoTable() {
    using K = SyncColumnKind;
    return SyncTable("share_info",
                     {{"uuid", K::Text},
                      {"title", K::Text},
                      {"value", K::Text},
                      {"updated_at", K::Integer},
                      {"deleted", K::Integer}},
                     {"uuid"});
}

SyncTable attachmentTable() {
    using K = SyncColumnKind;
    return SyncTable("attachment",
                     {{"uuid", K::Text},
                      {"item_uuid", K::Text},
                      {"name", K::Text},
                      {"size", K::Integer},
                      {"orde", K::Integer},
                      {"mime", K::Text},
                      {"updated_at", K::Integer},
                      {"created_at", K::Integer},
                      {"deleted", K::Integer},
                      {"internal", K::Integer},
                      {"password", K::Blob},
                      {"data", K::Blob},
                      {"extra", K::Text}},
                     {"uuid"});
}

SyncTable lockedVaultsTable() {
    using K = SyncColumnKind;
    return SyncTable("team_locked_vaults",
                     {{"vault_uuid", K::Text},
                      {"meta_info", K::Text},
                      {"status", K::Integer},
                      {"deleted", K::Integer},
                      {"updated_at", K::Integer}},
                     {"vault_uuid"});
}

SyncTable vaultSharingTable(std::vector<std::string> key) {
    using K = SyncColumnKind;
    return SyncTable("vault_sharing",
                     {{"server_id", K::Text},
                      {"vault_uuid", K::Text},
                      {"team_id", K::Text},
                      {"vault_group_id", K::Text},
                      {"permission_scope", K::Integer},
                      {"is_shared", K::Integer},
                      {"secret_key_hash", K::Text},
                      {"secret_last_changed_time", K::Integer},
                      {"deleted", K::Integer},
                      {"updated_at", K::Integer},
                      {"extra", K::Text}},
                     std::move(key));
}

SyncTable vpUploadStatusTable() {
    using K = SyncColumnKind;
    return SyncTable("vp_upload_status",
                     {{"server_id", K::Text},
                      {"vault_uuid", K::Text},
                      {"public_key_hash", K::Text},
                      {"upload_status", K::Integer},
                      {"updated_at", K::Integer},
                      {"deleted", K::Integer}},
                     {"server_id", "vault_uuid"});
}

SyncTable userKeysTable() {
    using K = SyncColumnKind;
    return SyncTable("user_keys",
                     {{"server_id", K::Text},
                      {"key", K::Text},
                      {"value", K::NullableBlob},
                      {"updated_at", K::Integer},
                      {"deleted", K::Integer}},
                     {"server_id", "key"});
}

// meta_info is kept as compact JSON; an empty text stands for the empty object.
bool normaliseMetaInfo(const SyncTable& table, SyncRow& row, const char* context) {
    const std::string text = table.text(row, "meta_info");
    nlohmann::json meta = nlohmann::json::object();
    if (!text.empty()) {
        meta = nlohmann::json::parse(text, nullptr, false);
        if (meta.is_discarded()) {
            vaultDebug(context,
                       "meta_info is not JSON; the row is not copied:", table.text(row, "vault_uuid"));
            return false;
        }
    }
    table.setText(row, "meta_info", meta.dump());
    return true;
}

} // namespace

Synchronizer::Synchronizer(std::shared_ptr<Vault> first, std::shared_ptr<Vault> second,
                           std::string firstVaultFolder)
    : m_first(std::move(first)), m_second(std::move(second)), m_folder(std::move(firstVaultFolder)) {}

Synchronizer::~Synchronizer() = default;

int Synchronizer::codeFor(bool firstChanged, bool secondChanged) {
    if (firstChanged)
        return secondChanged ? kBothChanged : kFirstChanged;
    return secondChanged ? kSecondChanged : kNothingWritten;
}

std::string Synchronizer::sync() {
    if (!m_first || !m_second || m_first == m_second || !m_first->isOpen() || !m_second->isOpen())
        return kFailedRecord;

    std::string record;
    bool ran = false;
    // Both connections are held exclusively for the whole merge, so no other
    // statement can fall inside the two transactions.
    m_first->executeWrite(
        [&](sqlite3* first) {
            m_second->executeWrite(
                [&](sqlite3* second) {
                    m_db[0] = first;
                    m_db[1] = second;
                    try {
                        record = mergeOpenDatabases();
                    } catch (...) {
                        sqlite3_exec(first, "ROLLBACK", nullptr, nullptr, nullptr);
                        sqlite3_exec(second, "ROLLBACK", nullptr, nullptr, nullptr);
                        m_db[0] = m_db[1] = nullptr;
                        throw;
                    }
                    m_db[0] = m_db[1] = nullptr;
                    ran = true;
                },
                true);
        },
        true);
    if (!ran)
        return kFailedRecord;

    const std::uint64_t firstTime = m_first->getLastModifiedTime();
    const std::uint64_t secondTime = m_second->getLastModifiedTime();
    if (firstTime > secondTime)
        m_second->setLastModified(firstTime, m_first->getLastModifiedDevice());
    else if (secondTime > firstTime)
        m_first->setLastModified(secondTime, m_second->getLastModifiedDevice());
    return record;
}

std::string Synchronizer::mergeOpenDatabases() {
    m_itemAddedCount = m_itemDeletedCount = m_itemModifiedCount = 0;
    m_attAddedCount = m_attDeletedCount = m_attModifiedCount = 0;

    sqlite3_exec(m_db[0], "BEGIN TRANSACTION", nullptr, nullptr, nullptr);
    sqlite3_exec(m_db[1], "BEGIN TRANSACTION", nullptr, nullptr, nullptr);

    int result = syncItemTable();
    result |= syncItemFieldTable();
    result |= syncFoldersTable();
    result |= syncFolderItemsTable();
    result |= syncCustomIconsTable();
    result |= syncCategoryTable();
    result |= syncTemplatesTable();
    result |= syncPSKTable();
    result |= kNothingWritten;

    const VaultKind kind = m_first->getKind();
    if (kind == VaultKind::LocalPrimary || kind == VaultKind::TeamPrimary)
        result |= syncPasswordHistoryTable();
    result |= syncPasskeysTable();
    if (kind == VaultKind::TeamPrimary) {
        result |= syncLogsTable();
        result |= syncVaultSharingTable();
        result |= syncVpUploadStatusTable();
        result |= syncTeamSecondaryVaultsTable();
        result |= syncTeamSharedVaultsTable();
        result |= syncTeamLockedVaultsTable();
        result |= syncUserKeysTable();
    }
    std::vector<std::string> download;
    std::vector<std::string> upload;
    result |= syncAttachmentTable(download, upload);

    sqlite3_exec(m_db[0], "END TRANSACTION", nullptr, nullptr, nullptr);
    sqlite3_exec(m_db[1], "END TRANSACTION", nullptr, nullptr, nullptr);

    nlohmann::json record = {{"real_sync_result", result},
                             {"attachment_download", download},
                             {"attachment_upload", upload},
                             {"itemAddedCount", m_itemAddedCount},
                             {"itemDeletedCount", m_itemDeletedCount},
                             {"itemModifiedCount", m_itemModifiedCount},
                             {"attAddedCount", m_attAddedCount},
                             {"attModifiedCount", m_attModifiedCount},
                             {"attDeletedCount", m_attDeletedCount}};
    return record.dump();
}

// ---- the list merge -----------------------------------------------------------

std::vector<Synchronizer::ListEntry> Synchronizer::readList(int side, const char* context,
                                                            const std::string& listQuery,
                                                            std::size_t keyCount, bool& ok, bool clamp) {
    std::vector<ListEntry> list;
    SqlStatement select(db(side), listQuery);
    ok = select.ok();
    if (!ok) {
        vaultDebug(context, errorText(db(side)));
        return list;
    }
    const int columns = sqlite3_column_count(select.get());
    while (select.step()) {
        ListEntry entry;
        for (std::size_t i = 0; i < keyCount; ++i)
            entry.key.push_back(select.text(static_cast<int>(i)));
        const std::int64_t time = select.int64(static_cast<int>(keyCount));
        entry.updatedAt = static_cast<std::uint64_t>(clamp && time < 0 ? 0 : time);
        for (int i = static_cast<int>(keyCount) + 1; i < columns; ++i) {
            entry.rest.push_back(select.text(i));
            entry.restNumbers.push_back(select.int64(i));
        }
        list.push_back(std::move(entry));
    }
    return list;
}

int Synchronizer::listMerge(const char* context, const std::string& listQuery, std::size_t keyCount,
                            const PairWriter& writePair, const SideWriter& writeOneSide, bool clampSecond) {
    bool ok = false;
    std::vector<ListEntry> firstList = readList(0, context, listQuery, keyCount, ok);
    std::vector<ListEntry> secondList = readList(1, context, listQuery, keyCount, ok, clampSecond);

    // The newest entry of the first list pairs with the newest remaining
    // entry of the second list that has the same key.
    std::unordered_map<std::string, std::vector<std::size_t>> secondByKey;
    for (std::size_t j = 0; j < secondList.size(); ++j)
        secondByKey[joinKey(secondList[j].key)].push_back(j);
    std::vector<bool> firstPaired(firstList.size(), false);
    std::vector<bool> secondPaired(secondList.size(), false);
    bool changed[2] = {false, false};

    for (std::size_t i = firstList.size(); i-- > 0;) {
        auto found = secondByKey.find(joinKey(firstList[i].key));
        if (found == secondByKey.end() || found->second.empty())
            continue;
        const std::size_t j = found->second.back();
        const ListEntry& f = firstList[i];
        const ListEntry& s = secondList[j];
        const int newer = f.updatedAt > s.updatedAt ? 0 : (s.updatedAt > f.updatedAt ? 1 : -1);
        const int sides = writePair(f, s, newer);
        if (sides < 0)
            continue;
        changed[0] = changed[0] || (sides & 1) != 0;
        changed[1] = changed[1] || (sides & 2) != 0;
        firstPaired[i] = secondPaired[j] = true;
        found->second.pop_back();
    }
    for (std::size_t i = 0; i < firstList.size(); ++i)
        if (!firstPaired[i] && writeOneSide(firstList[i], 0))
            changed[1] = true;
    for (std::size_t j = 0; j < secondList.size(); ++j)
        if (!secondPaired[j] && writeOneSide(secondList[j], 1))
            changed[0] = true;
    return codeFor(changed[0], changed[1]);
}

int Synchronizer::plainListMerge(const char* context, const SyncTable& table, const std::string& listQuery,
                                 const RowTransform& transform) {
    const std::size_t keyCount = 1;
    return listMerge(
        context, listQuery, keyCount,
        [&](const ListEntry& first, const ListEntry& second, int newer) {
            if (newer < 0)
                return 0;
            const ListEntry& source = newer == 0 ? first : second;
            std::optional<SyncRow> row = table.readRow(db(newer), source.key, context);
            if (row && (!transform || transform(*row, newer)))
                table.updateRow(db(1 - newer), *row, context);
            return newer == 0 ? 2 : 1;
        },
        [&](const ListEntry& entry, int side) {
            std::optional<SyncRow> row = table.readRow(db(side), entry.key, context);
            if (row && (!transform || transform(*row, side)))
                table.insertRow(db(1 - side), *row, context);
            return true;
        });
}

// ---- folders, icons, categories, templates, shared passwords -------------------

int Synchronizer::syncFoldersTable() {
    SyncTable table = folderTable();
    if (!table.restrictTo(db(0), db(1)))
        return kNothingWritten;
    return plainListMerge("Ovelin::Synchronizer::syncFoldersTable", table,
                          "select uuid,updated_at from folder order by updated_at;");
}

int Synchronizer::syncFolderItemsTable() {
    static constexpr const char* kContext = "Ovelin::Synchronizer::syncFolderItemsTable";
    SyncTable table = folderItemsTable();
    if (!table.restrictTo(db(0), db(1)))
        return kNothingWritten;
    // A link is the pair (folder, item); every written link carries an empty extra.
    auto linkRow = [&](const ListEntry& entry) {
        SyncRow row(table.columns().size());
        table.setText(row, "folder_uuid", entry.key[0]);
        table.setText(row, "item_uuid", entry.key[1]);
        table.setInteger(row, "updated_at", static_cast<std::int64_t>(entry.updatedAt));
        table.setInteger(row, "deleted", entry.restNumbers.empty() ? 0 : entry.restNumbers[0]);
        return row;
    };
    return listMerge(
        kContext, "select folder_uuid,item_uuid,updated_at,deleted from folder_items order by updated_at;", 2,
        [&](const ListEntry& first, const ListEntry& second, int newer) {
            if (newer < 0)
                return 0;
            table.updateRow(db(1 - newer), linkRow(newer == 0 ? first : second), kContext);
            return newer == 0 ? 2 : 1;
        },
        [&](const ListEntry& entry, int side) {
            table.insertRow(db(1 - side), linkRow(entry), kContext);
            return true;
        });
}

int Synchronizer::syncCustomIconsTable() {
    SyncTable table = customIconTable();
    if (!table.restrictTo(db(0), db(1)))
        return kNothingWritten;
    return plainListMerge("Ovelin::Synchronizer::syncCustomIconsTable", table,
                          "select uuid,updated_at from custom_icon order by updated_at");
}

int Synchronizer::syncCategoryTable() {
    SyncTable table = categoryTable();
    if (!table.restrictTo(db(0), db(1)))
        return kNothingWritten;
    return plainListMerge("Ovelin::Synchronizer::syncCategoryTable", table,
                          "select uuid,updated_at from category order by updated_at;");
}

int Synchronizer::syncTemplatesTable() {
    SyncTable table = templateTable();
    if (!table.restrictTo(db(0), db(1)))
        return kNothingWritten;
    return plainListMerge("Ovelin::Synchronizer::syncTemplatesTable", table,
                          "select uuid,updated_at from template order by updated_at;");
}

int Synchronizer::syncPSKTable() {
    SyncTable table = shareInfoTable();
    if (!table.restrictTo(db(0), db(1)))
        return kNothingWritten;
    return plainListMerge("Ovelin::Synchronizer::syncPSKTable", table,
                          "select uuid,updated_at from share_info order by updated_at;");
}

// ---- logs of a business team's primary vault -----------------------------------

int Synchronizer::syncLogsTable() {
    static constexpr const char* kContext = "Ovelin::Synchronizer::syncLogsTable";
    SyncTable::copySchemaIfMissing(db(0), db(1), "logs");
    SyncTable::copySchemaIfMissing(db(1), db(0), "logs");
    if (!SyncTable::hasTable(db(0), "logs") || !SyncTable::hasTable(db(1), "logs"))
        return kNothingWritten;

    // Log rows never change once written: the tables are united by uuid, a
    // uuid held by more rows on one side than on the other is copied for the
    // difference only.
    std::map<std::string, int> counts[2];
    for (int side = 0; side < 2; ++side) {
        SqlStatement select(db(side), "SELECT uuid FROM logs;");
        if (!select.ok())
            vaultDebug("getAllLogsUUIDS", errorText(db(side)));
        while (select.step())
            ++counts[side][select.text(0)];
    }
    bool changed[2] = {false, false};
    for (int from = 0; from < 2; ++from) {
        const int to = 1 - from;
        for (const auto& [uuid, count] : counts[from]) {
            auto other = counts[to].find(uuid);
            int missing = count - (other == counts[to].end() ? 0 : other->second);
            if (missing <= 0)
                continue;
            changed[to] = true;
            SqlStatement select(db(from),
                                "SELECT uuid,team_id,vault_uuid,event,event_data,event_time FROM logs "
                                "WHERE uuid=?");
            select.bind(1, uuid);
            if (!select.ok())
                vaultDebug("getLogsRowsForUUIDS", errorText(db(from)));
            while (missing > 0 && select.step()) {
                SqlStatement insert(db(to),
                                    "INSERT INTO logs(uuid,team_id,vault_uuid,event,event_data,event_time) "
                                    "VALUES(?,?,?,?,?,?);");
                for (int i = 0; i < 5; ++i)
                    insert.bind(i + 1, select.text(i));
                insert.bind(6, select.int64(5));
                if (!insert.ok() || !insert.run())
                    vaultDebug("addLogsRow", errorText(db(to)));
                --missing;
            }
        }
    }
    (void)kContext;
    return codeFor(changed[0], changed[1]);
}

// ---- keyed merges ----------------------------------------------------------------

int Synchronizer::keyedMerge(const char* context, const SyncTable& table, const RowTransform& transform) {
    using RowMap = std::map<std::string, SyncRow>;
    RowMap rows[2];
    std::vector<std::size_t> keyIndexes;
    for (const std::string& key : table.keyColumns())
        keyIndexes.push_back(static_cast<std::size_t>(table.index(key)));
    for (int side = 0; side < 2; ++side) {
        bool ok = false;
        for (SyncRow& row : table.readAll(db(side), ok, context)) {
            std::vector<std::string> key;
            for (std::size_t index : keyIndexes)
                key.emplace_back(row[index].bytes.data(), row[index].bytes.size());
            rows[side].emplace(joinKey(key), std::move(row));
        }
    }
    // Both change sets come from the rows as read, before anything is written.
    RowMap changes[2];
    for (int to = 0; to < 2; ++to) {
        const int from = 1 - to;
        for (const auto& [key, row] : rows[from]) {
            auto present = rows[to].find(key);
            if (present != rows[to].end() &&
                static_cast<std::uint64_t>(table.integer(present->second, "updated_at")) >=
                    static_cast<std::uint64_t>(table.integer(row, "updated_at")))
                continue;
            SyncRow copy = row;
            if (transform && !transform(copy, from))
                continue;
            changes[to].emplace(key, std::move(copy));
        }
    }
    for (int to = 0; to < 2; ++to)
        for (const auto& [key, row] : changes[to])
            if (!table.replaceRow(db(to), row, context))
                return kFailed;
    return codeFor(!changes[0].empty(), !changes[1].empty());
}

int Synchronizer::syncVaultSharingTable() {
    SyncTable::copySchemaIfMissing(db(0), db(1), "vault_sharing");
    SyncTable::copySchemaIfMissing(db(1), db(0), "vault_sharing");
    // Older tables name a record by its vault alone.
    SyncTable table = vaultSharingTable({"server_id", "vault_uuid"});
    if (!table.restrictTo(db(0), db(1))) {
        table = vaultSharingTable({"vault_uuid"});
        if (!table.restrictTo(db(0), db(1)))
            return kNothingWritten;
    }
    return keyedMerge("getVaultShareInfoRows", table, [&](SyncRow& row, int) {
        table.setText(row, "extra", "");
        return true;
    });
}

int Synchronizer::syncVpUploadStatusTable() {
    SyncTable::copySchemaIfMissing(db(0), db(1), "vp_upload_status");
    SyncTable::copySchemaIfMissing(db(1), db(0), "vp_upload_status");
    SyncTable table = vpUploadStatusTable();
    if (!table.restrictTo(db(0), db(1)))
        return kNothingWritten;
    return keyedMerge("getVpUploadStatusInfoRows", table);
}

int Synchronizer::syncUserKeysTable() {
    static constexpr const char* kContext = "addUserKeysRows";
    SyncTable::copySchemaIfMissing(db(0), db(1), "user_keys");
    SyncTable::copySchemaIfMissing(db(1), db(0), "user_keys");
    SyncTable table = userKeysTable();
    if (!table.restrictTo(db(0), db(1)))
        return kNothingWritten;
    const VaultIdentity identities[2] = {VaultIdentity::read(db(0)), VaultIdentity::read(db(1))};
    return keyedMerge("getUserKeysRows", table, [&](SyncRow& row, int from) {
        if (table.integer(row, "deleted") != 0) {
            table.setBytes(row, "value", secure_string());
            return true;
        }
        const secure_string& value = table.bytes(row, "value");
        if (value.empty())
            return true;
        const VaultIdentity& source = identities[from];
        const VaultIdentity& target = identities[1 - from];
        secure_string resealed;
        if (!reseal(value, source, source.sync_uuid, target, target.sync_uuid, resealed)) {
            // A key that cannot be carried over must not replace the other
            // vault's good copy with nothing.
            vaultDebug(kContext,
                       "a user key could not be sealed for the other vault:", table.text(row, "key"));
            return false;
        }
        table.setBytes(row, "value", std::move(resealed));
        return true;
    });
}

int Synchronizer::syncTeamLockedVaultsTable() {
    static constexpr const char* kContext = "Ovelin::Synchronizer::syncTeamLockedVaultsTable";
    SyncTable::copySchemaIfMissing(db(0), db(1), "team_locked_vaults");
    SyncTable::copySchemaIfMissing(db(1), db(0), "team_locked_vaults");
    SyncTable table = lockedVaultsTable();
    if (!table.restrictTo(db(0), db(1)))
        return kNothingWritten;
    return plainListMerge(kContext, table, "SELECT vault_uuid, updated_at FROM team_locked_vaults",
                          [&](SyncRow& row, int) { return normaliseMetaInfo(table, row, kContext); });
}

// ---- attachments -----------------------------------------------------------------

int Synchronizer::syncAttachmentTable(std::vector<std::string>& download, std::vector<std::string>& upload) {
    static constexpr const char* kContext = "Ovelin::Synchronizer::syncAttachmentTable";
    SyncTable table = attachmentTable();
    if (!table.restrictTo(db(0), db(1)))
        return kNothingWritten;
    // Only a canonical uuid may name a file: the lists steer transfers.
    auto external = [&](const SyncRow& row) {
        return table.integer(row, "internal") == 0 && table.integer(row, "deleted") == 0 &&
               VaultHelper::isCanonicalUuid(table.text(row, "uuid"));
    };
    const int code = listMerge(
        kContext, "select uuid,updated_at from attachment order by updated_at", 1,
        [&](const ListEntry& first, const ListEntry& second, int newer) {
            if (newer < 0)
                return 0;
            std::optional<SyncRow> row =
                table.readRow(db(newer), (newer == 0 ? first : second).key, kContext);
            if (!row)
                return 0;
            table.updateRow(db(1 - newer), *row, "addOrUpdateAttachmentsRow");
            if (newer == 1) {
                if (table.integer(*row, "deleted") != 0)
                    ++m_attDeletedCount;
                else
                    ++m_attModifiedCount;
            }
            return newer == 0 ? 2 : 1;
        },
        [&](const ListEntry& entry, int side) {
            std::optional<SyncRow> row = table.readRow(db(side), entry.key, kContext);
            if (!row)
                return true;
            if (side == 0 && external(*row))
                upload.push_back(entry.key[0]);
            table.insertRow(db(1 - side), *row, "addOrUpdateAttachmentsRow");
            if (side == 1) {
                ++m_attAddedCount;
                if (external(*row))
                    download.push_back(entry.key[0]);
            }
            return true;
        });

    // Every external file the first side's folder lacks is asked for, also
    // those of rows that were equal on both sides.
    SqlStatement select(db(0), "select uuid from attachment where internal=0 and deleted=0");
    if (!select.ok())
        vaultDebug("getExternalNonDeletedAttachments", errorText(db(0)));
    while (select.step()) {
        const std::string uuid = select.text(0);
        if (!VaultHelper::isCanonicalUuid(uuid))
            continue;
        const std::string path = m_folder + uuid + ".ovelinattach";
        const bool exists = FileUtils::fileExists(path);
        if (Logger::isLevelEnabled(LogLevel::Debug))
            LogMessage(LogLevel::Debug, kContext)
                .append(uuid)
                .append(" isExists:")
                .append(exists ? 1 : 0)
                .append(" path:")
                .append(path);
        if (!exists && std::find(download.begin(), download.end(), uuid) == download.end())
            download.push_back(uuid);
    }
    return code;
}

} // namespace Ovelin
