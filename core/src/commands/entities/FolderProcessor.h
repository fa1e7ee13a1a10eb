#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Ovelin {

class Vault;

// Commands of type "folder": the tags of the user interface. Every vault keeps
// its own folder tree; the same tag in several vaults carries one uuid, and
// the commands name such a tag by comma lists of folder uuids, vault uuids and
// team ids, position i of each belonging together.
class FolderProcessor {
public:
    FolderProcessor() = delete;

    using VaultList = std::vector<std::shared_ptr<Vault>>;

    static void processCommand(nlohmann::json& reply, const std::string& action, const nlohmann::json& data);

    // The tree under the given parents (comma lists; empty: the top level) of
    // the open vaults given. Tags of equal path in several vaults become one
    // node whose uuid, vault_uuid and team_id list every copy.
    static nlohmann::json buildFolderTree(const std::string& parentUuids, const VaultList& vaults,
                                          const std::string& pathKey, const std::string& vaultUuids,
                                          const std::string& teamIds);

    static constexpr std::int32_t kNameTakenCode = -999;

private:
    static nlohmann::json buildFolderTree(const std::string& parentUuids, const VaultList& vaults,
                                          const std::string& pathKey, const std::string& vaultUuids,
                                          const std::string& teamIds, std::set<std::string>& branch);

    static nlohmann::json processAddFolder(const nlohmann::json& data);
    static nlohmann::json processUpdateFolder(const nlohmann::json& data);
    static nlohmann::json processDeleteFolder(const nlohmann::json& data);
    static nlohmann::json processCount(const nlohmann::json& data);
    static nlohmann::json processListFolders(const nlohmann::json& data);

    static nlohmann::json processAddItemsToFolder(const nlohmann::json& data);
    static nlohmann::json processRemoveItemsFromFolder(const nlohmann::json& data);
    static nlohmann::json processGetFolderNames(const nlohmann::json& data);
    static nlohmann::json processGetFullNameForTag(nlohmann::json data);
    static nlohmann::json processGetMatchingTags(const nlohmann::json& data);
};

} // namespace Ovelin
