#pragma once

#include "vault/Folder.h"
#include "vault/IVaultManager.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace Ovelin {

// Folders (tags) of one vault and the links that put items into them.
// Parent chains from sync, import or a damaged file may loop; every walk up a
// chain stops at the first folder it has seen before.
class FolderManager : public IVaultManager {
public:
    static constexpr std::uint64_t kNow = std::numeric_limits<std::uint64_t>::max();

    explicit FolderManager(Vault* owner) : IVaultManager(owner) {}

    bool createTables();
    bool addFolder(const Folder& folder);
    bool updateFolder(const Folder& folder);
    bool checkIfFolderNameAlreadyExistsInParent(const std::string& title, const std::string& parentUuid);
    std::unique_ptr<Folder> getFolder(const std::string& uuid);
    std::vector<std::unique_ptr<Folder>> getAllFolders();
    std::vector<std::unique_ptr<Folder>> getChildFolders(const std::string& parentUuid,
                                                         const std::string& parentPath);
    std::vector<std::unique_ptr<Folder>> getFoldersForName(const std::string& title);
    std::vector<std::string> getFoldersHavingPrefix(const std::string& prefix);
    std::string getTagWithName(const std::string& title, const std::string& parentUuid);
    std::unique_ptr<Folder> getParentOfFolder(const std::string& uuid);
    std::vector<std::string> getHierarchyForFolder(const std::string& uuid);
    std::string getFullNameForTag(const std::string& uuid);
    nlohmann::json getTagPathsOfItem(const std::string& itemUuid);
    std::string createTag(const std::string& title, const std::string& parentUuid);
    std::string getOrCreateTagPath(const std::vector<std::string>& titles);
    std::string getOrCreateTagPath(const nlohmann::json& chain);
    bool deleteFolders(const std::vector<std::string>& uuids);
    bool deleteChildFolders(const std::string& uuid);
    bool deleteAllFolders();

    // Links of items.
    bool addItemToFolder(const std::string& itemUuid, const std::string& folderUuid,
                         std::uint64_t time = kNow);
    // All links or none: one transaction under the vault's write lock, rolled
    // back when any link cannot be stored.
    bool addItemsToFolder(const std::vector<std::string>& itemUuids, const std::string& folderUuid,
                          std::uint64_t time = kNow);
    bool removeItemsFromFolder(const std::vector<std::string>& itemUuids, const std::string& folderUuid);
    bool removeItemFromAllFolders(const std::string& itemUuid);
    std::vector<std::string> getFolderUUidsOfItem(const std::string& itemUuid);
    std::vector<std::string> getChildItemUUIDs(const std::string& folderUuid);
    std::int32_t getChildItemCount(const std::string& folderUuid);
    bool deleteFolderItemsOfDeletedItems();
    bool remove_invalid_items();
    bool deleteAllFolderItems();

    std::string lastError;

private:
    // The folder's ancestors, nearest first, cut at the first repeat.
    std::vector<std::unique_ptr<Folder>> ancestorsOf(const std::string& uuid);
    bool execWrite(const char* sql, const char* message, bool appendSql, bool startValue);
};

} // namespace Ovelin
