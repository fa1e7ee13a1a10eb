#pragma once

#include "items/BaseItemManager.h"
#include "items/Item.h"
#include "items/ItemMeta.h"
#include "items/ItemRowView.h"
#include "items/NonComplianceUpdate.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace Ovelin {

class SqlStatement;

// The item store of one vault: tables `item`, `itemfield` and `versions`.
// Every statement runs through the vault's read or write access; a write of
// several statements holds the exclusive access from its first statement to
// its commit and rolls back when any statement fails. Failures are reported
// by results (and Debug lines), never by exceptions.
class ItemManager : public BaseItemManager {
public:
    explicit ItemManager(Vault* owner);
    // The uuid and team id the vault wants the manager to use for its items.
    ItemManager(Vault* owner, const std::string& vaultUuid, const std::string& teamId);
    ~ItemManager() override;

    // ---- schema, versions and repairs ------------------------------------
    // Creates the tables, the index and the versions table and runs the
    // schema upgrades. True when everything is in place.
    bool createTables();
    std::int32_t getVersionForKey(const std::string& key) const;
    bool setVersionForKey(const std::string& key, std::int32_t value);
    bool createTriggerForUpdateFolderItemsOnItemDelete();
    bool fixDropBuggedFolderItemsTrigger();
    // True only when at least one history was rewritten and every rewrite succeeded.
    bool fixDuplicatesInItemfieldHistory();
    // Swaps `expiry` and `excluded` where sync stored them the wrong way round.
    bool fixSyncSwappedFields();
    bool fixItemfieldsForDeletedItems();
    bool deleteItemFieldsOfDeletedItems() { return fixItemfieldsForDeletedItems(); }
    bool fixIdentityItemSubtitles() { return refreshIdentitySubtitles(); }
    bool fixDeletedWebFormFields();
    bool refreshIdentitySubtitles();
    bool updateInvalidTimeStampItem();
    bool updateInvalidTimeStampItemField();

    // ---- row readers (statement positioned on a `select *` row) -----------
    std::unique_ptr<Item> itemFromRow(const std::string& itemUuid, sqlite3_stmt* row) const;
    static std::unique_ptr<SecureMemory::ByteArray> itemKeyFromRow(sqlite3_stmt* row);
    std::unique_ptr<ItemField> itemFieldFromRow(const std::string& itemUuid, sqlite3_stmt* row,
                                                const SecureMemory::ByteArray* itemKey) const;
    // Rows of one list often share their icon text; the cache spares parsing it again.
    std::unique_ptr<ItemMeta>
    itemMetaFromRow(sqlite3_stmt* row, std::unordered_map<std::string, IconData>* iconCache = nullptr) const;

    // ---- writes -----------------------------------------------------------
    bool addItem(const std::unique_ptr<Item>& item);
    bool addItems(const std::vector<std::unique_ptr<Item>>& items);
    bool updateItem(const std::unique_ptr<Item>& item);
    bool updateItems(const std::vector<std::unique_ptr<Item>>& items);
    bool updateFieldsOfItem(const std::unique_ptr<ItemField>& field, const std::string& itemUuid);

    // ---- attributes -------------------------------------------------------
    bool setItemAttribute(const std::vector<std::string>& uuids, const std::string& column,
                          std::int32_t value);
    bool increaseUsageCountOfItemUUID(const std::string& uuid);
    bool setItemAutosubmit(const std::string& uuid, std::int32_t value);
    bool setItemWearable(const std::string& uuid, std::int32_t value,
                         const std::vector<std::int32_t>& fieldUids);
    bool setItemCategory(const std::vector<std::string>& uuids, const std::string& category);
    bool setFieldExcluded(const std::string& uuid, std::int32_t fieldUid, std::int32_t excluded);
    bool updateLastModifiedForUuid(const std::string& uuid, std::int64_t time);
    bool updateItemFieldsModifiedForUuid(const std::string& uuid, std::int64_t time);
    bool updateFormDataForItem(const std::string& formData, const std::string& uuid);
    bool deleteAllWebFormFieldsForItem(const std::string& uuid, std::int64_t time);
    bool setItemsArchived(const std::vector<std::string>& uuids, std::int32_t value) {
        return setItemAttribute(uuids, "archived", value);
    }
    bool setItemsFavorite(const std::vector<std::string>& uuids, std::int32_t value) {
        return setItemAttribute(uuids, "favorite", value);
    }
    bool setItemsTrashed(const std::vector<std::string>& uuids, std::int32_t value) {
        return setItemAttribute(uuids, "trashed", value);
    }
    bool setItemsCategory(const std::vector<std::string>& uuids, const std::string& category) {
        return setItemCategory(uuids, category);
    }
    bool resetUsageCountOfAllItem();
    bool updateExcludeItemsFromAudit(const std::vector<std::string>& uuids, std::int32_t value);
    bool updateFormDataForItem(const secure_string& formData, const std::string& uuid);
    bool updateFormDataForItem(const char* formData, const std::string& uuid) {
        return updateFormDataForItem(std::string(formData ? formData : ""), uuid);
    }
    // The uuids of the items whose custom icon was reset to the standard one.
    std::vector<std::string> resetItemsIconsForCustomUUID(const std::string& iconUuid);
    bool refreshFavDomainsForAllItems(std::uint64_t since, bool force);
    bool fixInvalidTimeStamps() { return updateInvalidTimeStampItem() && updateInvalidTimeStampItemField(); }
    bool fixFieldsOfDeletedItems() { return fixItemfieldsForDeletedItems(); }
    // Marks, once per vault, the password fields that hold the listed vaults' passwords.
    std::vector<std::unique_ptr<Item>> markVaultPasswordFields(const std::vector<std::string>& vaultUuids);

    // ---- password audit -----------------------------------------------------
    // Pairs of (password hash, pwned); the number of rows marked pwned.
    std::int32_t updateItemPwnResult(const std::vector<std::pair<std::string, bool>>& results);
    std::int32_t updateItemPwnResult(const std::string& hash, std::int32_t pwned);
    // The uuids of the items whose fields were updated; empty when any update
    // failed, in which case none is kept.
    std::vector<std::string> applyNonCompliancePatches(
        const std::unordered_map<std::string, std::vector<NonComplianceUpdate>>& patches);
    static void updateNonCompliantForItem(const std::unique_ptr<Item>& item);
    static void getIdenticalPasswordInfosForItem(const std::unique_ptr<Item>& item,
                                                 std::vector<IdenticalPasswordInfo>& toAdd,
                                                 std::vector<IdenticalPasswordInfo>& toRemove);
    const std::string& getLastError() const { return lastError; }

    // ---- deletion ---------------------------------------------------------
    bool deleteItemsWithUUID(const std::vector<std::string>& uuids);
    bool deleteRowsForItemUUID(const std::string& uuid);
    bool deletedAllTrashedItems();
    bool deleteAllItems();
    bool deleteAllItemFields();

    // ---- reads ------------------------------------------------------------
    std::unique_ptr<Item> getItemForUuid(const std::string& uuid) const;
    std::unique_ptr<Item> getItemForUuidForAutofill(const std::string& uuid) const;
    std::unique_ptr<Item> getItemForWearable(const std::string& uuid) const;
    std::unique_ptr<ItemMeta> getItemMetaForUuid(const std::string& uuid) const;
    std::unique_ptr<ItemField> getFirstFieldOfTypeInItem(const std::string& type,
                                                         const std::string& uuid) const;
    std::vector<std::unique_ptr<ItemField>> getItemFieldsForUids(const std::string& uuid,
                                                                 std::vector<std::int32_t> uids) const;
    std::vector<std::unique_ptr<ItemField>> getPasswordFieldsInItem(const std::string& uuid) const;
    std::string getValueForPlainFieldOfItem(std::int32_t fieldUid, const std::string& uuid) const;
    secure_string getFormDataForItem(const std::string& uuid) const;
    nlohmann::json getLastChangedItemDetailsForIOSAutofillProvider(std::uint64_t since) const;

    // ---- URL and field-value queries ----------------------------------------
    std::unordered_map<std::string, std::string>
    getFirstURLForItems(const std::vector<std::unique_ptr<ItemMeta>>& items) const;
    std::vector<std::tuple<std::string, std::string>>
    getItemUUIDForUrl(const std::string& url, const std::string& secondUrl, bool totpOnly) const;
    std::unordered_map<std::string, std::unordered_set<std::string>> getItemUUIDandDomains() const;
    std::vector<std::string> getItemUUIDsByUrlAndCredentials(const std::string& url,
                                                             const std::string& userName,
                                                             const std::string& passwordHash);
    std::set<std::tuple<std::string, std::string>>
    getItemUUIDsForDomains(const std::vector<std::string>& domains) const;
    std::vector<std::unique_ptr<ItemMeta>> getItemsForMatchingFieldValue(const std::string& type,
                                                                         const std::string& value) const;
    std::unordered_map<std::string, std::tuple<std::string, int>>
    getUUIDsAndFirstFieldValueOfAllItems(const std::string& type) const;
    // The text is a LIKE pattern with backslash as the escape character.
    std::vector<std::unique_ptr<ItemMeta>>
    getItemsForMatchingFieldValues(const std::vector<std::string>& types, const std::string& text,
                                   bool inTitle, bool inNote) const;
    // Values of the type that start with the prefix and occur more than once, most frequent first.
    std::vector<std::tuple<std::string, int>> getMostUsedFieldValueForType(const std::string& type,
                                                                           const std::string& prefix) const;

    // ---- search -----------------------------------------------------------
    // mode 0 titles, 1 all readable texts, 2 decrypted passwords.
    std::vector<std::string> searchItems(std::string text, int mode, bool skipSensitive,
                                         std::vector<std::string> uuids, bool fieldScope, int trashed,
                                         int archived, bool searchAll) const;
    // The rows searchItems(text, mode, skipSensitive, {}, false, 0, 0, true)
    // finds, in uuid order, read by the search query itself. False, with the
    // rows untouched, where that takes more than one query per word (several
    // words, passwords).
    bool searchItemMetasInOnePass(const std::string& text, int mode, bool skipSensitive,
                                  std::vector<std::unique_ptr<ItemMeta>>& rows) const;
    std::vector<std::string> findItemUUIdsHavingTextInAttachmentName(const std::string& pattern, int trashed,
                                                                     int archived) const;
    std::vector<std::string> findItemUUIdsMatchingPasskeyFields(const std::string& pattern, int trashed,
                                                                int archived) const;
    void runReadCallback(const std::function<void(sqlite3*)>& callback) const;

    // ---- lists ------------------------------------------------------------
    std::vector<std::unique_ptr<ItemMeta>> getAllItemMetas() const;
    std::vector<std::unique_ptr<ItemMeta>> getAllActiveItemMetas() const;
    std::vector<std::unique_ptr<ItemMeta>> getItemMetasInFolder(const std::string& folderUuid) const;
    std::vector<std::unique_ptr<ItemMeta>> getActiveItemMetasForUuids(const std::vector<std::string>& uuids,
                                                                      bool activeOnly) const;
    // The listed items (uuids sorted, without repeats) in uuid order, read in
    // one pass over the table: cheaper than a lookup per uuid when the list
    // holds a good part of the vault.
    std::vector<std::unique_ptr<ItemMeta>> getItemMetasAmong(const std::vector<std::string>& sortedUuids,
                                                             bool activeOnly) const;
    std::vector<std::unique_ptr<ItemMeta>> getMostUsedItemMetas() const;
    std::vector<std::unique_ptr<ItemMeta>> getWearableItemMetas() const;
    // The rows of getAllActiveItemMetas, in store order, each seen in place.
    // False when the query could not run.
    bool visitActiveItemRows(const ItemRowVisitor& visit) const;
    // Every row not deleted (trashed and archived ones too), in store order,
    // each seen in place: one pass for a list and the sizes of the trash and
    // the archive. False when the query could not run.
    bool visitLiveItemRows(const ItemRowVisitor& visit) const;
    // The rows of searchItemMetasInOnePass, each seen in place, in no set
    // order; false, with nothing visited, where it answers false.
    bool visitItemRowsInOnePass(const std::string& text, int mode, bool skipSensitive,
                                const ItemRowVisitor& visit) const;
    // Active items that have no live link to the folder.
    std::vector<std::string> getItemUUIDsNotInFolder(const std::string& folderUuid) const;
    std::vector<std::string> getItemUUIDsWithPassword() const;
    // getItemUUIDsWithPassword and getTotpItemUUIDs from one read of the fields.
    std::pair<std::vector<std::string>, std::vector<std::string>> getItemUUIDsWithPasswordAndTotp() const;
    std::vector<std::string> getItemUUIDsWithLoginFields() const;
    std::vector<std::string> getItemUUIDsChangedSince(std::uint64_t time) const;
    std::vector<std::string> getTotpItemUUIDs() const;
    std::vector<std::string> getTrashedItemUUIDs() const;
    std::vector<std::string> getArchivedItemUUIDs() const;
    std::vector<std::string> getItemUUIDsNotTrashed() const;
    std::vector<std::string> getFavoriteItemUUIDs(int favorite) const;
    std::vector<std::string> getItemUUIDsForCategory(const std::string& category) const;
    std::vector<std::string> getActiveItemUUIDsExcluding(const std::vector<std::string>& excluded) const;
    std::vector<std::string> getDeletedWebformItems() const;
    std::vector<std::string> getAllPWHashforItem(const std::string& uuid, bool ignoreItemState) const;
    std::vector<std::string> getAllURLforItem(const std::string& uuid) const;
    std::vector<std::string> getFieldValuesForNonPasswordTypeInItem(const std::string& type,
                                                                    const std::string& uuid) const;
    std::vector<std::string> getAllFavIconDomains(std::uint64_t since) const;
    std::vector<std::string> getFavIconURLsforItems(const std::vector<std::string>& uuids) const;
    // Items sharing one of the ten earliest creation times before the given
    // time (0: no bound): how two copies of a vault are told apart.
    std::vector<std::string> getEarliestItemUUIDs(std::uint64_t before) const;
    // For each rule key ("default_recipe" or a domain), the earliest check
    // time of the passwords it covers.
    std::unordered_map<std::string, std::uint64_t>
    getEarliestNonCompliantCheckMap(const std::vector<std::string>& first,
                                    const std::vector<std::string>& second) const;
    std::vector<std::string> getWearableItemUUIDsChangedSince(std::uint64_t time) const;
    std::vector<std::string> getPasskeyItemUUIDs() const;
    std::vector<std::string> getItemUUIDsForTemplate(const std::string& templateId) const;
    std::vector<std::string> getItemsUUIDHavingAttachments() const;
    // Active items other than the given one holding one of the password hashes.
    std::vector<std::string>
    getOtherItemUUIDsWithPasswordHashes(const std::string& uuid,
                                        const std::vector<std::string>& hashes) const;
    std::unique_ptr<secure_string> getHashOfItemField(const std::string& uuid, std::int32_t fieldUid) const;
    std::unordered_set<std::string> getHashesForNonPwnedItems(int limit, std::int64_t checkTime) const;
    std::uint64_t getLastChangeInItemFieldTable(const std::string& type) const;
    std::uint64_t getLastChangeInItemTable() const;

    // ---- counts -----------------------------------------------------------
    int getItemCount() const;
    int getActiveItemCount() const;
    int getFavoriteItemCount() const;
    int getArchivedItemCount() const;
    int getTrashedItemCount() const;
    int getWearableItemCount() const;
    int getCategoryItemCount(const std::string& category) const;
    int getItemCountExcluding(const std::vector<std::string>& excluded) const;
    int countTotpItems(bool includeTrashedAndArchived) const;
    int countPasskeyItems(bool includeTrashedAndArchived) const;
    int getPasskeyItemCount(const std::vector<std::string>& excluded) const;
    int getTotpItemCount(const std::vector<std::string>& excluded) const;
    int getPasswordFieldCount() const;
    int getPwnedPasswordFieldCount() const;

private:
    friend class Vault;

    // Row conversions and writes on a connection the caller already holds.
    std::unique_ptr<Item> readItemUnlocked(sqlite3* db, const std::string& uuid, const char* fieldSql,
                                           const std::vector<std::string>& extraTexts) const;
    bool addOrUpdateItemField(sqlite3* db, ItemField& field, const std::string& itemUuid,
                              const SecureMemory::ByteArray* itemKey,
                              const std::vector<std::string>& userInputs, std::string& error) const;
    bool addOrUpdateItemFieldsForItems(
        sqlite3* db, const std::vector<std::unique_ptr<Item>>& items,
        const std::unordered_map<std::string, std::unique_ptr<SecureMemory::ByteArray>>& keys,
        std::string& error) const;
    bool updateItemIcon(const std::string& uuid, const std::string& iconJson);
    bool updateItemRowUnlocked(sqlite3* db, const Item& item, bool withArchived, std::string& error) const;
    bool softDeleteUnlocked(sqlite3* db, const std::vector<std::string>& uuids, bool keyAsText,
                            std::string& error) const;
    bool deleteItemFieldsForItem();

    // One query under the shared access, the texts bound from the first
    // parameter on, each row handed to the visitor. Empty when it ran; else
    // why the statement could not be prepared or bound.
    std::string readRows(const std::string& sql, const std::vector<std::string>& texts,
                         const std::function<void(SqlStatement&)>& visit) const;
    // One statement under the exclusive access with the parameters the binder
    // sets. False when it did not run: with the SQLite message in error, or
    // with none when the access was refused.
    bool writeStatement(const std::string& sql, const std::function<void(SqlStatement&)>& bind,
                        std::string& error) const;
    // The body inside a savepoint under the exclusive access, committed when
    // the body answers true. False when it did not begin, the body failed or
    // the commit failed (the reason in error when there is one).
    bool writeInTransaction(const std::function<bool(sqlite3*)>& body, std::string& error,
                            bool force = false) const;
    std::vector<std::unique_ptr<ItemMeta>>
    getItemMetas_by_query(const std::string& sql, const std::vector<std::string>& texts = {}) const;
    // The list columns of the item rows the condition selects, each row
    // handed to the visitor in place. Empty when it ran; else the reason.
    std::string visitItemRows(const std::string& condition, const std::vector<std::string>& texts,
                              const ItemRowVisitor& visit) const;
    // The query of the one-pass search (the word bound as ?1) and the sorted
    // uuids of the attachment and passkey hits it cannot see.
    static std::string onePassSearchSql(const char* columns, int mode, bool skipSensitive);
    std::vector<std::string> onePassExtraHits(const std::string& text, int mode) const;
    std::vector<std::string> get_item_uuids_for_query(const std::string& sql,
                                                      const std::vector<std::string>& texts = {}) const;
    int getCountForQuery(const std::string& sql, const std::vector<std::string>& texts = {}) const;
    std::vector<std::string> searchForWord(const std::string& sql, const std::string& word,
                                           const std::vector<std::string>& uuids) const;

    bool checkIfUpdateTimeColumnsExists() const;
    void migrateUpdateTimeToColumns();
    bool addIntegerColumnInTableItemfield(const std::string& column);
    bool addNonComplianceColumns();
    bool updateHistoriesIfRequired();
    void pwnCheckAfterWrite() const;

    std::string lastError;
};

} // namespace Ovelin
