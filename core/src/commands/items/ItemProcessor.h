#pragma once

#include "commands/items/ItemCounts.h"
#include "commands/items/NativeItemList.h"
#include "items/ItemMeta.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Ovelin {

class CommandRouter;
class Item;
class ItemMeta;
class Vault;
struct ItemCountOptions;
struct ItemListOptions;

using ItemRows = std::vector<std::unique_ptr<ItemMeta>>;

// Every command of type "item": the router, the native list and search, and
// the handlers behind them. Stateless: every operation is static and reaches
// the vaults through the team registry.
class ItemProcessor {
public:
    ItemProcessor() = delete;

    // Binds the "item" type of the dispatcher's routing table to processCommand
    // and the dispatcher's native-list entry to processItemNativeCommand.
    static void bind(CommandRouter& router);

    // ---- router -----------------------------------------------------------
    static nlohmann::json processCommand(const std::string& action, const nlohmann::json& data);
    static bool isBulkItemAction(const std::string& action);
    static bool isSingleItemAction(const std::string& action);

    // ---- native list and search -------------------------------------------
    static NativeItemList processItemNativeCommand(const std::string& action, const std::string& dataText,
                                                   const std::string& vaultSelector,
                                                   const std::string& teamSelector);
    // Vault -> its rows; the rows of one vault stay together.
    using VaultRows = std::vector<std::pair<std::shared_ptr<Vault>, ItemRows>>;
    static VaultRows listDuplicateItemsAcrossVaults(const std::string& action, ItemCounts& totals,
                                                    const ItemListOptions& listOptions,
                                                    const ItemCountOptions& countOptions,
                                                    const std::string& teamId);
    // Takes the rows' title, subtitle, category and identical-password texts;
    // the rows keep their uuids.
    // With takeUuids the uuids of the rows move over too: the rows are not
    // read after this.
    static void appendNativeItems(const std::shared_ptr<Vault>& vault, ItemRows& rows,
                                  const ItemListOptions& options, std::vector<NativeItem>& items,
                                  bool takeUuids = false);
    static ItemRows searchVault(const std::shared_ptr<Vault>& vault, const ItemListOptions& options);
    static ItemRows fillItemsListForVault(const std::shared_ptr<Vault>& vault, const nlohmann::json& data);
    // Removes the rows whose uuid is in the sorted list, keeping the order.
    static void removeItemsInList(ItemRows& rows, const std::vector<std::string>& sortedUuids);
    static ItemRows listDuplicatesInVault(const std::shared_ptr<Vault>& vault);

    // ---- views and counts -------------------------------------------------
    static nlohmann::json getAllCounts(const nlohmann::json& data);
    static nlohmann::json getCount(const nlohmann::json& data);
    static std::int64_t countViewInVault(const std::shared_ptr<Vault>& vault, const nlohmann::json& data);
    static ItemCounts countListedItems(const std::shared_ptr<Vault>& vault, const ItemRows& listed,
                                       bool isSearch, const ItemCountOptions& options);
    // What the counts of a whole-vault list take from its rows, tallied while
    // the list reads them: the active rows by favourite, wearable and
    // category, and the trashed and archived rows, which the list leaves out.
    struct ActiveRowTally {
        std::int32_t rows = 0;
        std::int32_t favorites = 0;
        std::int32_t wearable = 0;
        std::int32_t trashed = 0;
        std::int32_t archived = 0;
        // Category -> active rows, in the order first met.
        std::vector<std::pair<std::string, std::int32_t>> categories;
    };
    // The counts of an unfiltered list of the vault's active rows: equal to
    // countListedItems over those rows.
    static ItemCounts countActiveRows(const std::shared_ptr<Vault>& vault, const ActiveRowTally& tally,
                                      const ItemCountOptions& options);
    static ItemCounts countVaultBuckets(const std::shared_ptr<Vault>& vault, const ItemCountOptions& options);
    static ItemCounts countListedBuckets(const std::shared_ptr<Vault>& vault, const ItemRows& listed,
                                         const ItemListOptions& listOptions, const ItemCountOptions& options);
    static std::int32_t countUserItems();
    static ItemCounts countFolderItems(const ItemCountOptions& options,
                                       const std::vector<std::shared_ptr<Vault>>& vaults,
                                       const VaultRows& listed);
    // Entries whose non-empty hash occurs more than once among all the listed
    // vaults' entries in the team's identical-password store.
    static std::int32_t countIdenticalAcrossVaults(const std::string& teamId,
                                                   const std::vector<std::shared_ptr<Vault>>& vaults);

    // ---- single-item commands ---------------------------------------------
    static nlohmann::json processSingleItemCommand(const std::string& action, const nlohmann::json& data);
    static nlohmann::json getItemForUUID(const std::shared_ptr<Vault>& vault, const std::string& uuid);
    static nlohmann::json getItemAutofillOnly(const std::shared_ptr<Vault>& vault, const std::string& uuid);
    static nlohmann::json getItemWearable(const std::shared_ptr<Vault>& vault, const std::string& uuid);
    static nlohmann::json getFirstFieldValue(const std::shared_ptr<Vault>& vault, const std::string& uuid,
                                             const nlohmann::json& data);
    static nlohmann::json getTotp(const std::shared_ptr<Vault>& vault, const std::string& uuid,
                                  const nlohmann::json& data);
    static nlohmann::json getWebForm(const std::shared_ptr<Vault>& vault, const std::string& uuid);
    static nlohmann::json updateWebForm(const std::shared_ptr<Vault>& vault, const std::string& uuid,
                                        const nlohmann::json& data);
    static nlohmann::json updateWearable(const std::shared_ptr<Vault>& vault, const std::string& uuid,
                                         const nlohmann::json& data);
    static nlohmann::json addRecent(const std::shared_ptr<Vault>& vault, const std::string& uuid);
    static nlohmann::json duplicateItem(const std::shared_ptr<Vault>& vault, const std::string& uuid);
    static nlohmann::json getItemFieldHistory(const std::shared_ptr<Vault>& vault, const std::string& uuid,
                                              const nlohmann::json& data);
    static nlohmann::json restoreHistoryField(const std::shared_ptr<Vault>& vault, const std::string& uuid,
                                              const nlohmann::json& data);
    static nlohmann::json deleteValueFromHistory(const std::shared_ptr<Vault>& vault, const std::string& uuid,
                                                 const nlohmann::json& data);
    static nlohmann::json addNewField(const std::shared_ptr<Vault>& vault, const std::string& uuid,
                                      const nlohmann::json& data);
    static nlohmann::json addOrUpdateTotpField(const std::shared_ptr<Vault>& vault, const std::string& uuid,
                                               const nlohmann::json& data);
    static nlohmann::json stopPasskeySuggestion(const std::shared_ptr<Vault>& vault, const std::string& uuid);

    // ---- adding and updating ---------------------------------------------
    static nlohmann::json addItem(const nlohmann::json& data);
    static nlohmann::json createItem(const nlohmann::json& data);
    static nlohmann::json checkItemUpdate(const nlohmann::json& data);
    static nlohmann::json updateItem(const nlohmann::json& data);
    static nlohmann::json updateItemFieldsOnly(const nlohmann::json& data);
    // The item's live passkeys as JSON records (uuid, label, ...), newest first.
    static nlohmann::json passkeysOfItemJson(const std::shared_ptr<Vault>& vault, const std::string& uuid);

    // ---- bulk actions -----------------------------------------------------
    static nlohmann::json processBulkItemAction(const std::string& action, const nlohmann::json& data);

    // ---- copy and move between vaults ------------------------------------
    static nlohmann::json processsItemCopyMoveCommand(const std::string& action, nlohmann::json data);
    static void copyCustomCategoryIfRequired(const std::shared_ptr<Vault>& target,
                                             const nlohmann::json& entry, Item& copy);

    // ---- Android app matching ---------------------------------------------
    static nlohmann::json matchItemsForAndroidPackage(const nlohmann::json& data);

    // ---- lookups and checks -----------------------------------------------
    static nlohmann::json getDomainsByPackageAndSha(const nlohmann::json& data);
    static nlohmann::json checkPhishing(const nlohmann::json& data);
    static nlohmann::json checkCardAvailableLite(const nlohmann::json& data);
    static nlohmann::json checkIfVaultPasswordAsItem(const nlohmann::json& data);
    static nlohmann::json clearRecentAll(const nlohmann::json& data);
    static nlohmann::json getItemMetaWithUuid(const nlohmann::json& data);
    static nlohmann::json getItemMetasByUrlAndCredential(const nlohmann::json& data);
    static nlohmann::json getFieldValueFromIdentity(const nlohmann::json& data);
    static nlohmann::json getAllItemUuids(const nlohmann::json& data);
    static nlohmann::json getChangedItemsForIosAutofill(const nlohmann::json& data);
    // The first identity item of a new vault, made from the account profile;
    // null when the profile has neither a name nor an e-mail address.
    static std::unique_ptr<Item> createDefaultIdentityItem(const std::string& vaultUuid,
                                                           const std::string& teamId);
    static nlohmann::json getLastItemChange(const nlohmann::json& data);
    static nlohmann::json getLastItemFieldChange(const nlohmann::json& data);
    static nlohmann::json getItemMetaList(const nlohmann::json& data);
    static nlohmann::json getMostUsedFieldValues(const nlohmann::json& data);
    // Summaries of the items of every open, writable vault whose website lies
    // on the registrable domain of the address.
    static nlohmann::json getItemMetasForDomain(const std::string& url);

    // ---- change notifications ---------------------------------------------
    static void postItemActionNotification(const std::unique_ptr<Item>& item,
                                           const std::shared_ptr<Vault>& vault, const std::string& name);
    static void postItemsActionNotification(const std::vector<std::string>& uuids,
                                            const std::shared_ptr<Vault>& vault, const std::string& name);
    static void postItemsAddedNotification(const std::vector<std::unique_ptr<Item>>& items,
                                           const std::shared_ptr<Vault>& vault, const std::string& name);
    static void postItemFolderChangedNotification(const std::string& itemUuid,
                                                  const std::shared_ptr<Vault>& vault,
                                                  const std::vector<std::string>& folderUuids);

    // The item summary JSON of a row (the keys of Item::toJsonWithIcon).
    static nlohmann::json summaryJson(const ItemMeta& row, bool useFavUrl);
    // The favicon switch of the personal team's preferences.
    static bool useFavUrlIcons();
};

} // namespace Ovelin
