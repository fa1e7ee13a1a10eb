#include "cache/PasskeyCacheStore.h"

#include "cache/CacheSupport.h"
#include "security/SafeQL.h"
#include "utils/StringUtils.h"
#include "vault/SqlStatement.h"

#include <tuple>

namespace Ovelin {

namespace {

using EntryRow = std::tuple<std::string, std::string, std::string, std::string, std::string, std::string,
                            std::string, std::string, std::int64_t>;
using PasskeyRow = std::tuple<std::string, std::string, std::string, std::string, std::string, std::string,
                              std::string, std::string, std::int64_t>;

PasskeyCacheEntry entryOf(EntryRow&& row) {
    auto& [team, vault, uuid, item, credential, party, display, handle, updated] = row;
    return PasskeyCacheEntry{std::move(team),    std::move(vault),      std::move(uuid),
                             std::move(item),    std::move(credential), std::move(party),
                             std::move(display), std::move(handle),     updated};
}

// One row of the vault's passkey table, read in the column order of the passkey queries below.
PasskeyCacheData recordOf(const SqlStatement& row) {
    PasskeyCacheData record;
    record.uuid = row.text(0);
    record.item_uuid = row.text(1);
    record.credential_id = row.text(2);
    const std::string relyingParty = row.text(3);
    record.domains = StringUtils::split(row.text(4), ',');
    record.domains.push_back(relyingParty);
    record.user_display_name = row.text(5);
    record.user_handle = row.text(6);
    record.updated_at = row.int64(7);
    return record;
}

} // namespace

PasskeyCacheStore::PasskeyCacheStore(Vault* owner) : CacheStore(owner) {}

std::vector<PasskeyCacheEntry> PasskeyCacheStore::lookup(const char* sql, const std::string* param,
                                                         const char* context) {
    std::vector<PasskeyCacheEntry> entries;
    try {
        SafeQL& db = CacheSupport::settingsDatabase();
        std::vector<EntryRow> rows =
            param ? db.executor_bind_ret<EntryRow>(sql, *param) : db.executor_ret<EntryRow>(sql);
        for (auto& row : rows)
            entries.push_back(entryOf(std::move(row)));
    } catch (const std::exception& e) {
        CacheSupport::logDebug(context, e.what());
        entries.clear();
    }
    return entries;
}

std::vector<PasskeyCacheEntry>
PasskeyCacheStore::getMatchingItemsForRelyingPartyID(const std::string& relyingPartyId) {
    return lookup("SELECT * FROM cache_mgr_passkey_data WHERE relying_party_id =?;", &relyingPartyId,
                  "Ovelin::PasskeyCacheStore::getMatchingItemsForRelyingPartyID");
}

std::vector<PasskeyCacheEntry>
PasskeyCacheStore::getMatchingItemsForCredentialID(const std::string& credentialId) {
    return lookup("SELECT * FROM cache_mgr_passkey_data WHERE credential_id =?;", &credentialId,
                  "Ovelin::PasskeyCacheStore::getMatchingItemsForCredentialID");
}

std::vector<PasskeyCacheEntry> PasskeyCacheStore::getAllCachedPasskeys() {
    return lookup("SELECT * FROM cache_mgr_passkey_data;", nullptr,
                  "Ovelin::PasskeyCacheStore::getAllCachedPasskeys");
}

bool PasskeyCacheStore::readPasskeys(const std::string& sql, const std::vector<std::string>& params,
                                     const char* context, std::vector<PasskeyCacheData>& out) {
    if (!readerTarget)
        return false;
    const std::string error =
        readVault(sql, params, [&](SqlStatement& row) { out.push_back(recordOf(row)); });
    if (!error.empty()) {
        CacheSupport::logDebug(context, " Error while filling passkey cache data. " + error);
        return false;
    }
    return true;
}

bool PasskeyCacheStore::fillPasskeyCacheFromDB() {
    std::vector<PasskeyCacheData> records;
    const bool read = readPasskeys(
        "SELECT  T_PASSKEY.uuid, T_PASSKEY.item_uuid, T_PASSKEY.credential_id, T_PASSKEY.relying_party_id, "
        "T_PASSKEY.associated_domains, T_PASSKEY.user_display_name, T_PASSKEY.user_handle, "
        "T_PASSKEY.updated_at FROM passkeys AS T_PASSKEY, item AS T_ITEM WHERE  T_PASSKEY.item_uuid ==  "
        "T_ITEM.uuid AND  T_ITEM.deleted = 0 AND  T_ITEM.trashed= 0 AND T_ITEM.archived = 0 AND "
        "T_PASSKEY.deleted = 0 AND T_PASSKEY.trashed = 0;",
        {}, "Ovelin::PasskeyCacheStore::fillPasskeyCacheFromDB", records);
    // A passkey table that cannot be read is a failed fill, so that the next
    // fill tries again instead of counting this one as done.
    return addOrUpdatePasskeyCacheData(records) && read;
}

std::vector<PasskeyCacheData>
PasskeyCacheStore::getPasskeysDataForItems(const std::vector<std::string>& itemUuids) {
    std::vector<PasskeyCacheData> records;
    if (itemUuids.empty() || !readerTarget)
        return records;
    const std::string error = readForItems(
        "SELECT uuid, item_uuid, credential_id, relying_party_id, associated_domains, user_display_name, "
        "user_handle, updated_at FROM passkeys WHERE item_uuid IN ",
        " AND deleted = 0 AND trashed = 0;", itemUuids,
        [&](SqlStatement& row) { records.push_back(recordOf(row)); });
    if (!error.empty())
        CacheSupport::logDebug("Ovelin::PasskeyCacheStore::getPasskeysDataForItems",
                               " Error while filling passkey cache data. " + error);
    return records;
}

bool PasskeyCacheStore::addOrUpdatePasskeyCacheData(const std::vector<PasskeyCacheData>& records) {
    if (records.empty())
        return true;
    std::vector<EntryRow> rows;
    for (const PasskeyCacheData& record : records)
        for (const std::string& domain : record.domains)
            rows.emplace_back(teamId, vaultUuid, record.uuid, record.item_uuid, record.credential_id, domain,
                              record.user_display_name, record.user_handle, record.updated_at);
    return guarded("Ovelin::PasskeyCacheStore::addOrUpdatePasskeyCacheData", [&] {
        CacheSupport::settingsDatabase().executor_bind_multiple(
            " REPLACE INTO cache_mgr_passkey_data VALUES (?, ?,?,?,?,?,?,?,?);", rows);
    });
}

bool PasskeyCacheStore::removePasskeyDataForItems(const std::vector<std::string>& itemUuids) {
    return deleteItemRows("DELETE FROM cache_mgr_passkey_data WHERE item_uuid IN ", itemUuids,
                          "Ovelin::PasskeyCacheStore::removePasskeyDataForItems");
}

bool PasskeyCacheStore::removePasskeyDataForUnavailableItems() {
    std::vector<std::string> uuids;
    const std::string error =
        readVault("SELECT uuid FROM item WHERE trashed = 1 OR archived = 1 OR deleted = 1;", {},
                  [&](SqlStatement& row) { uuids.push_back(row.text(0)); });
    if (!error.empty())
        CacheSupport::logDebug(
            "Ovelin::PasskeyCacheStore::removePasskeyDataForUnavailableItems::<lambda_1>::operator ()",
            " Error while filling passkey cache data. " + error);
    return removePasskeyDataForItems(uuids);
}

bool PasskeyCacheStore::removePasskeyDataForUUID(const std::string& passkeyUuid) {
    return guarded("Ovelin::PasskeyCacheStore::removePasskeyDataForUUID", [&] {
        CacheSupport::settingsDatabase().executor_bind_single(
            "DELETE FROM cache_mgr_passkey_data WHERE uuid = ?;", passkeyUuid);
    });
}

bool PasskeyCacheStore::deleteVaultPasskeyData(const std::string& uuid) {
    return deleteVaultRows("DELETE FROM cache_mgr_passkey_data WHERE vault_uuid = ? AND team_id = ?;", uuid,
                           "Ovelin::PasskeyCacheStore::deleteVaultPasskeyData");
}

} // namespace Ovelin
