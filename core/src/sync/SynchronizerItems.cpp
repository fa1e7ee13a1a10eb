// The item and field merge. An item row is decided by its own time
// (meta_updated_at) and keeps the later field time of the two copies; each
// field is then decided by its own updated_at, so a title changed on one
// device and a password changed on another both survive. Password values and
// field histories are sealed with the item's key, whose copy differs between
// the two vaults: they are opened with the source copy and sealed again with
// the target copy.
#include "sync/Synchronizer.h"

#include "items/ItemSql.h"
#include "items/SecureItemFieldHistory.h"
#include "utils/DateUtils.h"
#include "vault/SqlStatement.h"
#include "vault/VaultLog.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <optional>

namespace Ovelin {

namespace {

constexpr const char* kItemContext = "Ovelin::Synchronizer::syncItemTable";
constexpr const char* kFieldContext = "Ovelin::Synchronizer::syncItemFieldTable";

SyncTable itemTable() {
    using K = SyncColumnKind;
    return SyncTable("item",
                     {{"uuid", K::Text},
                      {"created_at", K::Integer},
                      {"meta_updated_at", K::Integer},
                      {"field_updated_at", K::Integer},
                      {"title", K::Text},
                      {"subtitle", K::Text},
                      {"note", K::Text},
                      {"icon", K::Text},
                      {"favorite", K::Integer},
                      {"trashed", K::Integer},
                      {"archived", K::Integer},
                      {"deleted", K::Integer},
                      {"auto_submit", K::Integer},
                      {"form_data", K::Text},
                      {"category", K::Text},
                      {"template", K::Text},
                      {"wearable", K::Integer},
                      {"usage_count", K::Integer},
                      {"last_used", K::Integer},
                      // The merge never changes the key of an existing item.
                      {"key", K::Blob, false},
                      {"extra", K::Text},
                      {"updated_at", K::Integer}},
                     {"uuid"});
}

SyncTable itemFieldTable() {
    using K = SyncColumnKind;
    return SyncTable("itemfield",
                     {{"item_uuid", K::Text},
                      {"item_field_uid", K::Integer},
                      {"label", K::Text},
                      {"value", K::Text},
                      {"deleted", K::Integer},
                      {"sensitive", K::Integer},
                      {"historical", K::Integer},
                      {"type", K::Text},
                      {"form_id", K::Text},
                      {"updated_at", K::Integer},
                      {"value_updated_at", K::Integer},
                      {"orde", K::Integer},
                      {"wearable", K::Integer},
                      {"history", K::Text},
                      {"initial", K::Text},
                      {"hash", K::Text},
                      {"strength", K::Integer},
                      {"algo_version", K::Integer},
                      {"expiry", K::Integer},
                      {"excluded", K::Integer},
                      {"pwned_check_time", K::Integer},
                      {"extra", K::Text},
                      {"non_compliant_check_time", K::Integer},
                      {"non_compliant", K::Integer}},
                     {"item_uuid", "item_field_uid"});
}

bool endsWithPassword(const std::string& type) {
    static const std::string suffix = "password";
    return type.size() >= suffix.size() &&
           type.compare(type.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::unique_ptr<SecureMemory::ByteArray> itemKey(sqlite3* db, const std::string& itemUuid) {
    SqlStatement select(db, "select key from item where uuid=?;");
    select.bind(1, itemUuid);
    if (!select.ok() || !select.step())
        return nullptr;
    const int length = select.blobLength(0);
    if (length <= 0)
        return nullptr;
    return std::make_unique<SecureMemory::ByteArray>(select.blobData(0), length);
}

bool updateItemFieldTime(sqlite3* db, std::uint64_t time, const std::string& uuid) {
    SqlStatement update(db, "update item set field_updated_at=? where uuid = ?");
    update.bind(1, static_cast<std::int64_t>(time)).bind(2, uuid);
    if (!update.ok() || !update.run()) {
        vaultDebug("updateItemFieldTime", sqlite3_errmsg(db));
        return false;
    }
    return true;
}

// A field row with its value and history opened. readable is false when a
// sealed value or history entry did not open: such a copy is never written
// over the other vault's copy, which would lose the secret there.
struct FieldCopy {
    SyncRow row;
    FieldHistoryList history;
    bool readable = true;
};

std::optional<FieldCopy> readField(const SyncTable& table, sqlite3* db, const std::vector<std::string>& key) {
    std::optional<SyncRow> row = table.readRow(db, key, "getItemFieldRowForMeta");
    if (!row)
        return std::nullopt;
    FieldCopy copy;
    copy.row = std::move(*row);
    const std::string itemUuid = table.text(copy.row, "item_uuid");
    const auto keyBlob = itemKey(db, itemUuid);

    const secure_string& stored = table.bytes(copy.row, "value");
    if (endsWithPassword(table.text(copy.row, "type")) && !stored.empty()) {
        auto plain = ItemSql::openHex(std::string(stored.data(), stored.size()), keyBlob.get(), itemUuid);
        if (!plain) {
            vaultDebug("ItemManager", "field value of type password can not be decrypted.");
            copy.readable = false;
        } else {
            table.setBytes(copy.row, "value", secure_string(plain->data(), plain->size()));
        }
    }

    const std::string historyText = table.text(copy.row, "history");
    if (!historyText.empty()) {
        try {
            const nlohmann::json entries = nlohmann::json::parse(historyText);
            for (const nlohmann::json& entry : entries) {
                auto item = std::make_shared<SecureItemFieldHistory>();
                const std::string value = entry.value("value", std::string());
                item->updated_at = entry.contains("updated_at") ? entry.at("updated_at").get<std::uint64_t>()
                                                                : currentTimeSeconds();
                if (entry.value("encrypted", false) && !value.empty()) {
                    auto plain = ItemSql::openHex(value, keyBlob.get(), itemUuid);
                    if (!plain) {
                        copy.readable = false;
                        continue;
                    }
                    item->value = SecureMemory::makeSecureString(plain->data(), plain->size());
                } else {
                    item->value = SecureMemory::makeSecureString(value.data(), value.size());
                }
                copy.history.push_back(std::move(item));
            }
        } catch (const nlohmann::json::exception& error) {
            vaultDebug("Synchronizer:", "getItemFieldRowForMeta exception:", error.what());
        }
    }
    return copy;
}

// Seals the value and history for the target vault and writes the row.
bool writeField(const SyncTable& table, sqlite3* target, FieldCopy& copy,
                const FieldHistoryList& history, bool update) {
    static constexpr const char* kContext = "addOrUpdateItemFieldRow";
    const std::string itemUuid = table.text(copy.row, "item_uuid");
    const auto keyBlob = itemKey(target, itemUuid);
    const secure_string& plain = table.bytes(copy.row, "value");
    const bool sealedValue = endsWithPassword(table.text(copy.row, "type")) && !plain.empty();
    if (!keyBlob && (sealedValue || !history.empty())) {
        vaultDebug(kContext, "no key for the item in the target vault; the field is not written:", itemUuid);
        return false;
    }
    std::string hex;
    if (sealedValue) {
        if (!ItemSql::sealToHex(plain, keyBlob.get(), itemUuid, hex)) {
            vaultDebug(kContext, "the field value could not be sealed:", itemUuid);
            return false;
        }
        table.setText(copy.row, "value", hex);
    }
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& entry : history) {
        std::string sealed;
        if (!entry || !ItemSql::sealToHex(entry->value ? *entry->value : secure_string(), keyBlob.get(),
                                          itemUuid, sealed))
            continue;
        entries.push_back({{"value", sealed}, {"updated_at", entry->updated_at}, {"encrypted", true}});
    }
    table.setText(copy.row, "history", entries.dump());
    if (table.integer(copy.row, "value_updated_at") < 0)
        table.setInteger(copy.row, "value_updated_at", 0);
    return update ? table.updateRow(target, copy.row, kContext) : table.insertRow(target, copy.row, kContext);
}

} // namespace

int Synchronizer::syncItemTable() {
    SyncTable table = itemTable();
    if (!table.restrictTo(db(0), db(1)))
        return kNothingWritten;

    // Reads the item of one side, gives it the field time and writes it into
    // the other side; false when the row cannot be read.
    auto copyItem = [&](int from, const std::vector<std::string>& key, std::uint64_t fieldTime, bool update) {
        std::optional<SyncRow> row = table.readRow(db(from), key, "getItemRowForMeta");
        if (!row)
            return std::optional<SyncRow>();
        if (table.bytes(*row, "key").empty())
            vaultDebug("getItemRowForMeta", "encryption key for item not found in database.");
        if (fieldTime != UINT64_MAX)
            table.setInteger(*row, "field_updated_at", static_cast<std::int64_t>(fieldTime));
        else if (table.integer(*row, "field_updated_at") < 0)
            table.setInteger(*row, "field_updated_at", 0);
        table.setInteger(*row, "updated_at", static_cast<std::int64_t>(currentTimeSeconds()));
        if (update)
            table.updateRow(db(1 - from), *row, "addOrUpdateItemRow");
        else
            table.insertRow(db(1 - from), *row, "addOrUpdateItemRow");
        return row;
    };
    auto countCopyIntoFirst = [&](const SyncRow& row) {
        if (table.integer(row, "trashed") != 0)
            ++m_itemDeletedCount;
        else
            ++m_itemModifiedCount;
    };

    return listMerge(
        kItemContext, "select uuid,meta_updated_at,field_updated_at from item order by meta_updated_at;", 1,
        [&](const ListEntry& first, const ListEntry& second, int newer) {
            const std::uint64_t firstField = static_cast<std::uint64_t>(first.restNumbers.at(0));
            const std::uint64_t secondField =
                static_cast<std::uint64_t>(std::max<std::int64_t>(second.restNumbers.at(0), 0));
            if (newer == 0) {
                if (firstField >= secondField)
                    return copyItem(0, first.key, UINT64_MAX, true) ? 2 : -1;
                if (!copyItem(0, first.key, secondField, true))
                    return -1;
                updateItemFieldTime(db(0), secondField, first.key[0]);
                return 3;
            }
            if (newer == 1) {
                std::optional<SyncRow> row = secondField >= firstField
                                                 ? copyItem(1, second.key, UINT64_MAX, true)
                                                 : copyItem(1, second.key, firstField, true);
                if (!row)
                    return -1;
                countCopyIntoFirst(*row);
                if (secondField >= firstField)
                    return 1;
                updateItemFieldTime(db(1), firstField, second.key[0]);
                return 3;
            }
            if (firstField > secondField) {
                updateItemFieldTime(db(1), firstField, second.key[0]);
                return 2;
            }
            if (secondField > firstField) {
                updateItemFieldTime(db(0), secondField, first.key[0]);
                ++m_itemModifiedCount;
                return 1;
            }
            return 0;
        },
        [&](const ListEntry& entry, int side) {
            if (!copyItem(side, entry.key, UINT64_MAX, false))
                return false;
            if (side == 1)
                ++m_itemAddedCount;
            return true;
        });
}

int Synchronizer::syncItemFieldTable() {
    SyncTable table = itemFieldTable();
    if (!table.restrictTo(db(0), db(1)))
        return kNothingWritten;
    // A field list that cannot be read would make every field of the other
    // side an insert, and inserts replace existing fields: the step is skipped.
    for (int side = 0; side < 2; ++side) {
        SqlStatement probe(db(side), "select item_uuid from itemfield limit 1");
        if (!probe.ok()) {
            vaultDebug(kFieldContext, sqlite3_errmsg(db(side)));
            return kFailed;
        }
    }

    auto copyNewer = [&](const ListEntry& first, const ListEntry& second, int newer) {
        std::optional<FieldCopy> copies[2] = {readField(table, db(0), first.key),
                                              readField(table, db(1), second.key)};
        std::optional<FieldCopy>& source = copies[newer];
        if (!source || !source->readable) {
            vaultDebug(kFieldContext,
                       "the newer copy of a field cannot be read; it is not copied:", first.key[0]);
            return;
        }
        FieldHistoryList firstHistory = copies[0] ? copies[0]->history : FieldHistoryList();
        FieldHistoryList secondHistory = copies[1] ? copies[1]->history : FieldHistoryList();
        writeField(table, db(1 - newer), *source, mergeFieldHistory(firstHistory, secondHistory), true);
    };

    // Equal times: only a compromised-password verdict may travel.
    auto shareVerdict = [&](const ListEntry& first, const ListEntry& second) {
        if (first.rest.at(0) != second.rest.at(0))
            return;
        const std::int64_t strengths[2] = {first.restNumbers.at(1), second.restNumbers.at(1)};
        if (strengths[0] != -2 && strengths[1] != -2)
            return;
        const std::uint64_t checked[2] = {static_cast<std::uint64_t>(first.restNumbers.at(2)),
                                          static_cast<std::uint64_t>(second.restNumbers.at(2))};
        const int winner = checked[1] > checked[0] ? 1 : 0;
        const ListEntry& s = winner == 0 ? first : second;
        const ListEntry& other = winner == 0 ? second : first;
        if (s.restNumbers.at(3) != 0 || !endsWithPassword(s.rest.at(4)) || checked[0] == checked[1])
            return;
        SqlStatement update(db(1 - winner),
                            "update itemfield set pwned_check_time=?,strength=?where item_uuid=? "
                            "and item_field_uid=? and type=?");
        update.bind(1, static_cast<std::int64_t>(checked[winner]))
            .bind(2, strengths[winner])
            .bind(3, other.key[0])
            .bind(4, other.key[1])
            .bind(5, other.rest.at(4));
        if (!update.ok() || !update.run())
            vaultDebug("updatePwnedCheckTimeAndStrength", sqlite3_errmsg(db(1 - winner)));
    };

    return listMerge(
        kFieldContext,
        "select item_uuid,item_field_uid,updated_at, hash, strength, pwned_check_time, excluded, type from "
        "itemfield order by updated_at;",
        2,
        [&](const ListEntry& first, const ListEntry& second, int newer) {
            if (newer < 0) {
                shareVerdict(first, second);
                return 0;
            }
            copyNewer(first, second, newer);
            return newer == 0 ? 2 : 1;
        },
        [&](const ListEntry& entry, int side) {
            std::optional<FieldCopy> copy = readField(table, db(side), entry.key);
            if (copy && copy->readable)
                writeField(table, db(1 - side), *copy, copy->history, false);
            return true;
        },
        true);
}

} // namespace Ovelin
