#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Ovelin {

class Attachment;
class Folder;
class Item;
class ItemField;
class ItemMeta;
class Vault;

// The program's own JSON export of a vault's content (items with their fields,
// folders, custom icons and attachments), and the steps with which the import
// of such a document finds folders and field histories again. Nothing here
// writes to the database; each read takes the vault's access on its own.
class VaultContentJson {
public:
    VaultContentJson() = delete;

    static nlohmann::json getFieldJSON(const ItemField& field, const std::string& templateId);
    static nlohmann::json getItemMetaJSON(const ItemMeta& item);
    static nlohmann::json getAttachmentJSON(const Attachment& attachment, Vault& vault);
    // {} when the vault has no image for the uuid.
    static nlohmann::json getCustomIconJSON(Vault& vault, const std::string& iconUuid);
    static nlohmann::json getFolderJSON(const Folder& folder);
    static nlohmann::json getItemJSON(const Item& item, Vault& vault, bool onlyItems);
    // (custom icons, items); records without a live item are skipped.
    static std::pair<nlohmann::json, nlohmann::json>
    getItemsJSON(const std::vector<std::unique_ptr<ItemMeta>>& records, Vault& vault, bool onlyItems,
                 int archived);
    // An empty JSON value when the vault is not open.
    static nlohmann::json getVaultExportJSON(const std::shared_ptr<Vault>& vault, const nlohmann::json& data);
    static nlohmann::json getSelectedItemsExportJSON(const nlohmann::json& data);

    // Entries are put in front, so the field ends up with them in reverse order.
    static void addFieldHistoryFromJSON(const nlohmann::json& history, ItemField& field);
    // Titles from the folder up to its topmost ancestor in the map; a chain
    // that loops stops before the first folder it would visit twice.
    static std::vector<std::string>
    getFolderTitleChain(const std::string& folderUuid,
                        const std::map<std::string, std::unique_ptr<Folder>>& folders);
    static std::unique_ptr<Folder> findFolderWithTitleChain(Vault& vault, const std::string& title,
                                                            const std::vector<std::string>& chain);
};

} // namespace Ovelin
