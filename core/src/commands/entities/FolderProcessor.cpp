#include "commands/entities/FolderProcessor.h"

#include "commands/NotificationManager.h"
#include "commands/entities/EntityServices.h"
#include "foundation/CommandException.h"
#include "foundation/Logger.h"
#include "items/SideRecordJson.h"
#include "utils/StringUtils.h"
#include "vault/Folder.h"
#include "vault/FolderManager.h"
#include "vault/Vault.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <unordered_map>

namespace Ovelin {

namespace {

using json = nlohmann::json;
using Strings = std::vector<std::string>;

constexpr std::uint64_t kFolderTableMask = 8;
constexpr std::uint64_t kFolderItemsTableMask = 16;
constexpr std::int32_t kSyncDelaySeconds = 5;
constexpr const char* kNameTaken = "Folder name alrady exists";
constexpr const char* kVaultNotFound = "Vault not found";
constexpr const char* kVaultReadOnly = "Vault is read-only.";
constexpr const char* kListsDiffer = "Folder, vault and team lists do not match.";

void requireObject(const json& data) {
    if (!data.is_object())
        throw json::type_error::create(302, "type must be object, but is " + std::string(data.type_name()),
                                       &data);
}

std::string text(const json& data, const char* key) {
    return data.contains(key) ? data.at(key).get<std::string>() : std::string();
}

// Pieces between commas; empty pieces kept, none after a trailing comma.
Strings splitList(const std::string& value) {
    return StringUtils::split(value, ',');
}

// Pieces between commas with the empty ones dropped.
Strings tokenizeList(const std::string& value) {
    return StringUtils::tokenize(value, ",");
}

void notify(const std::string& name, const std::string& data, const std::string& vaultUuid,
            const std::string& teamId) {
    NotificationManager::instance().notify(name, "folder", data, vaultUuid, teamId);
}

// A vault that a write may touch: found, open, with a folder store and not
// read-only. Otherwise the reason it may not.
const char* writableProblem(const std::shared_ptr<Vault>& vault) {
    if (!vault || !vault->isOpen() || !vault->folderManager())
        return kVaultNotFound;
    if (vault->isReadOnly())
        return kVaultReadOnly;
    return nullptr;
}

std::size_t positionOf(const Strings& vaults, const Strings& teams, const std::string& vaultUuid,
                       const std::string& teamId) {
    for (std::size_t i = 0; i < vaults.size() && i < teams.size(); ++i)
        if (vaults[i] == vaultUuid && teams[i] == teamId)
            return i;
    return std::string::npos;
}

// Items of item_meta_list grouped by (vault uuid, team id), in key order.
using Groups = std::map<std::pair<std::string, std::string>, Strings>;

Groups groupItems(const json& list) {
    Groups groups;
    for (const auto& entry : list) {
        if (!entry.is_object())
            throw json::type_error::create(
                302, "type must be object, but is " + std::string(entry.type_name()), &entry);
        groups[{text(entry, "vault_uuid"), text(entry, "team_id")}].push_back(text(entry, "uuid"));
    }
    return groups;
}

// The four checks that add_item_folders and remove_item_folders share; null
// when they pass.
json checkMembershipRequest(const json& data) {
    if (!data.contains("item_meta_list") || data["item_meta_list"].is_null())
        return makeErrorResponse("Item UUID not found in data.", 0);
    if (text(data, "uuid").empty())
        return makeErrorResponse("Folder UUID not found in data.", 0);
    if (text(data, "vault_uuid").empty())
        return makeErrorResponse("Vault UUID not found in data.", 0);
    if (!data["item_meta_list"].is_array())
        return makeErrorResponse("Unknown error or data malformed.", 0);
    return nullptr;
}

std::size_t depthOf(const json& tag) {
    const std::string& path = tag.at("path").get_ref<const std::string&>();
    return static_cast<std::size_t>(std::count(path.begin(), path.end(), ':'));
}

} // namespace

void FolderProcessor::processCommand(json& reply, const std::string& action, const json& data) {
    requireObject(data);
    if (action == "list")
        reply = processListFolders(data);
    else if (action == "get_full_name_for_tag")
        reply = processGetFullNameForTag(data);
    else if (action == "get_matching_tags")
        reply = processGetMatchingTags(data);
    else if (action == "update_folder")
        reply = processUpdateFolder(data);
    else if (action == "delete_folder")
        reply = processDeleteFolder(data);
    else if (action == "count")
        reply = processCount(data);
    else if (action == "add_folder")
        reply = processAddFolder(data);
    else if (action == "add_item_folders")
        reply = processAddItemsToFolder(data);
    else if (action == "remove_item_folders")
        reply = processRemoveItemsFromFolder(data);
    else if (action == "get_folder_names")
        reply = processGetFolderNames(data);
    else
        reply = makeErrorResponse(
            StringUtils::format("Unknown action:'%s' for type 'Folder'.", action.c_str()), 0);
}

// ---- folders --------------------------------------------------------------

json FolderProcessor::processAddFolder(const json& data) {
    const Strings vaultList = tokenizeList(text(data, "parent_vault_uuid"));
    const Strings parentList = tokenizeList(text(data, "parent_uuid"));
    const std::string teamId = text(data, "team_id");
    if (!parentList.empty() && parentList.size() < vaultList.size())
        return makeErrorResponse(kListsDiffer, 0);

    // Every vault is found before any is written, so an unknown vault leaves
    // no half-added tag behind.
    VaultList vaults;
    for (const auto& vaultUuid : vaultList) {
        auto vault = EntityServices::getVault(vaultUuid, teamId);
        if (!vault || !vault->folderManager())
            return makeErrorResponse(kVaultNotFound, 0);
        vaults.push_back(std::move(vault));
    }
    if (vaults.empty())
        return makeErrorResponse(kVaultNotFound, 0);
    const std::unique_ptr<Folder> folder = SideRecordJson::folderFromJson(data);
    if (!folder)
        return makeErrorResponse("Folder attributes are missing or malformed.", 0);

    json reply = json::object();
    bool success = true;
    const std::string dataText = data.dump();
    for (std::size_t i = 0; i < vaults.size(); ++i) {
        const auto& vault = vaults[i];
        FolderManager& folders = *vault->folderManager();
        if (!parentList.empty())
            folder->parent_uuid = parentList[i];
        if (folders.checkIfFolderNameAlreadyExistsInParent(folder->title, folder->parent_uuid)) {
            reply["error"] = kNameTaken;
            reply["error_code"] = kNameTakenCode;
            success = false;
            continue;
        }
        folders.lastError.clear();
        if (success && folders.addFolder(*folder)) {
            vault->setDirty(kFolderTableMask, true);
            notify("folder_added", dataText, "all", teamId);
            EntityServices::scheduleSync(vault->getUuid(), teamId, kSyncDelaySeconds);
            continue;
        }
        if (success) {
            if (!folders.lastError.empty())
                reply["error"] = folders.lastError;
            else if (vault->isReadOnly())
                reply["error"] = kVaultReadOnly;
        }
        success = false;
    }
    reply["success"] = success;
    return reply;
}

// update_folder and delete_folder report a vault of the lists that is gone,
// locked or read-only as a failure instead of passing over it; the other
// vaults are still written. After a refused write nothing more is written.
json FolderProcessor::processUpdateFolder(const json& data) {
    const Strings uuidList = splitList(text(data, "uuid"));
    const Strings vaultList = splitList(text(data, "vault_uuid"));
    const Strings teamList = splitList(text(data, "team_id"));
    if (uuidList.size() < vaultList.size() || teamList.size() < vaultList.size())
        return makeErrorResponse(kListsDiffer, 0);

    json reply = json::object();
    bool success = true;
    bool stored = true;
    for (std::size_t i = 0; i < vaultList.size(); ++i) {
        const auto vault = EntityServices::getVault(vaultList[i], teamList[i]);
        if (const char* problem = writableProblem(vault)) {
            reply["error"] = problem;
            success = false;
            continue;
        }
        FolderManager& folders = *vault->folderManager();
        std::unique_ptr<Folder> folder = folders.getFolder(uuidList[i]);
        if (!folder) {
            reply["error"] = "Folder not found.";
            success = false;
            continue;
        }
        const std::string oldTitle = folder->title;
        if (!SideRecordJson::folderUpdateFromJson(data, *folder))
            continue;
        if (folder->title != oldTitle &&
            folders.checkIfFolderNameAlreadyExistsInParent(folder->title, folder->parent_uuid))
            return json{{"error", kNameTaken}, {"error_code", kNameTakenCode}, {"success", false}};
        if (!stored)
            continue;
        if (!folders.updateFolder(*folder)) {
            stored = success = false;
            if (!folders.lastError.empty())
                reply["error"] = folders.lastError;
            continue;
        }
        vault->setDirty(kFolderTableMask, true);
        EntityServices::scheduleSync(vault->getUuid(), vault->getTeamId(), kSyncDelaySeconds);
        if (auto reread = folders.getFolder(uuidList[i])) {
            json folderJson;
            notify("folder_changed", reread->toJson(folderJson).dump(), vaultList[i], teamList[i]);
        }
    }
    reply["success"] = success;
    return reply;
}

json FolderProcessor::processDeleteFolder(const json& data) {
    const Strings uuidList = splitList(text(data, "uuid"));
    const Strings vaultList = splitList(text(data, "vault_uuid"));
    const Strings teamList = splitList(text(data, "team_id"));
    if (uuidList.empty())
        return makeErrorResponse(StringUtils::format("-%s- key not found.", "uuid"), 0);
    if (uuidList.size() < vaultList.size() || teamList.size() < vaultList.size())
        return makeErrorResponse(kListsDiffer, 0);

    json reply = json::object();
    bool success = true;
    bool stored = true;
    const std::string dataText = data.dump();
    for (std::size_t i = 0; i < vaultList.size(); ++i) {
        const auto vault = EntityServices::getVault(vaultList[i], teamList[i]);
        if (const char* problem = writableProblem(vault)) {
            reply["error"] = problem;
            success = false;
            continue;
        }
        if (!stored)
            continue;
        FolderManager& folders = *vault->folderManager();
        folders.lastError.clear();
        if (!folders.deleteFolders({uuidList[i]})) {
            stored = success = false;
            if (!folders.lastError.empty())
                reply["error"] = folders.lastError;
            continue;
        }
        vault->setDirty(kFolderTableMask, true);
        EntityServices::scheduleSync(vault->getUuid(), vault->getTeamId(), kSyncDelaySeconds);
        notify("folder_removed", dataText, vaultList[i], teamList[i]);
    }
    reply["success"] = success;
    return reply;
}

json FolderProcessor::processCount(const json& data) {
    const std::string uuidText = text(data, "uuid");
    if (uuidText.empty())
        return makeErrorResponse("Folder UUID not found in data.", 0);
    const Strings vaultList = tokenizeList(text(data, "vault_uuid"));
    const Strings uuidList = splitList(uuidText);
    const Strings teamList = splitList(text(data, "team_id"));
    if (uuidList.size() < vaultList.size() || teamList.size() < vaultList.size())
        return makeErrorResponse(kListsDiffer, 0);

    std::int64_t total = 0;
    for (std::size_t i = 0; i < vaultList.size(); ++i) {
        const auto vault = EntityServices::getVault(vaultList[i], teamList[i]);
        if (vault && vault->folderManager())
            total += vault->folderManager()->getChildItemCount(uuidList[i]);
    }
    return json{{"count", total}, {"success", true}};
}

json FolderProcessor::processListFolders(const json& data) {
    const std::string parentText = text(data, "parent_uuid");
    const std::string vaultText = text(data, "vault_uuid");
    const std::string teamText = text(data, "team_id");
    const Strings vaultList = splitList(vaultText);
    const Strings teamList = splitList(teamText);

    VaultList vaults;
    if (vaultList.size() == 1 && teamList.size() == 1) {
        vaults = EntityServices::getVaults(vaultText, teamText);
    } else {
        const Strings parentList = splitList(parentText);
        if (parentList.size() != vaultList.size() && vaultList.size() != teamList.size())
            throw std::runtime_error("Wrong data fetched from database");
        for (std::size_t i = 0; i < vaultList.size(); ++i) {
            if (i >= teamList.size())
                return makeErrorResponse(kListsDiffer, 0);
            if (auto vault = EntityServices::getVault(vaultList[i], teamList[i]))
                vaults.push_back(std::move(vault));
        }
    }
    return json{{"folders", buildFolderTree(parentText, vaults, std::string(), vaultText, teamText)},
                {"success", true}};
}

json FolderProcessor::buildFolderTree(const std::string& parentUuids, const VaultList& vaults,
                                      const std::string& pathKey, const std::string& vaultUuids,
                                      const std::string& teamIds) {
    // The parents asked for are above every node of the answer.
    std::set<std::string> branch;
    for (auto& uuid : splitList(parentUuids))
        branch.insert(std::move(uuid));
    return buildFolderTree(parentUuids, vaults, pathKey, vaultUuids, teamIds, branch);
}

// branch holds the uuids of the nodes above this level: a parent chain that
// loops (a damaged or merged file) ends where a folder would become its own
// descendant instead of recursing for ever.
json FolderProcessor::buildFolderTree(const std::string& parentUuids, const VaultList& vaults,
                                      const std::string& pathKey, const std::string& vaultUuids,
                                      const std::string& teamIds, std::set<std::string>& branch) {
    std::vector<std::unique_ptr<Folder>> collected;
    std::unordered_map<std::string, std::size_t> byPath;
    for (const auto& vault : vaults) {
        if (!vault || !vault->isOpen() || !vault->folderManager())
            continue;
        FolderManager& folders = *vault->folderManager();
        std::vector<std::unique_ptr<Folder>> candidates;
        if (parentUuids.empty()) {
            candidates = folders.getChildFolders(std::string(), pathKey);
        } else {
            const Strings parents = splitList(parentUuids);
            const Strings vaultList = splitList(vaultUuids);
            const Strings teamList = splitList(teamIds);
            if (parents.size() != vaultList.size() && vaultList.size() != teamList.size())
                throw std::runtime_error("Wrong data fetched from database");
            for (std::size_t i = 0; i < parents.size() && i < vaultList.size() && i < teamList.size(); ++i) {
                if (vault->getUuid() != vaultList[i] || vault->getTeamId() != teamList[i])
                    continue;
                for (auto& child : folders.getChildFolders(parents[i], pathKey))
                    candidates.push_back(std::move(child));
            }
        }
        for (auto& candidate : candidates) {
            if (branch.count(candidate->uuid))
                continue;
            auto found = byPath.find(candidate->titlePath);
            if (found == byPath.end()) {
                candidate->vault_uuid = vault->getUuid();
                candidate->team_id = vault->getTeamId();
                byPath.emplace(candidate->titlePath, collected.size());
                collected.push_back(std::move(candidate));
                continue;
            }
            Folder& merged = *collected[found->second];
            merged.uuid += "," + candidate->uuid;
            merged.vault_uuid += "," + vault->getUuid();
            merged.team_id += "," + vault->getTeamId();
        }
    }

    json nodes = json::array();
    for (const auto& folder : collected) {
        json node;
        folder->toJson(node);
        const Strings copies = splitList(folder->uuid);
        std::vector<std::string> added;
        for (const auto& uuid : copies)
            if (branch.insert(uuid).second)
                added.push_back(uuid);
        node["children"] = buildFolderTree(folder->uuid, vaults, folder->titlePath, folder->vault_uuid,
                                           folder->team_id, branch);
        for (const auto& uuid : added)
            branch.erase(uuid);
        nodes.push_back(std::move(node));
    }
    return nodes;
}

// ---- tag membership -------------------------------------------------------

// The folder of a group is the one at the position that names both its vault
// and its team. A group whose items live in a vault the lists do not name
// gets a copy of the first listed tag. All vaults are checked before any link
// is written, so a missing or read-only vault is reported and changes nothing.
json FolderProcessor::processAddItemsToFolder(const json& data) {
    json problem = checkMembershipRequest(data);
    if (!problem.is_null())
        return problem;
    const Strings teamList = tokenizeList(text(data, "team_id"));
    const Strings vaultList = tokenizeList(text(data, "vault_uuid"));
    const Strings folderList = tokenizeList(text(data, "uuid"));
    if (folderList.size() != vaultList.size() || vaultList.size() != teamList.size())
        return makeErrorResponse(
            "Unknown error or data malformed. Data size should match for folder/vault/team", 0);
    const Groups groups = groupItems(data["item_meta_list"]);

    std::vector<std::shared_ptr<Vault>> groupVaults;
    std::unique_ptr<Folder> firstTag;
    for (const auto& [key, items] : groups) {
        auto vault = EntityServices::getVault(key.first, key.second);
        if (const char* reason = writableProblem(vault))
            return makeErrorResponse(reason, 0);
        if (positionOf(vaultList, teamList, key.first, key.second) == std::string::npos && !firstTag) {
            const auto first = EntityServices::getVault(vaultList[0], teamList[0]);
            if (!first || !first->folderManager())
                return makeErrorResponse(kVaultNotFound, 0);
            firstTag = first->folderManager()->getFolder(folderList[0]);
            if (!firstTag)
                return makeErrorResponse("Folder not found.", 0);
        }
        groupVaults.push_back(std::move(vault));
    }

    bool success = true;
    const std::string dataText = data.dump();
    std::size_t index = 0;
    for (const auto& [key, items] : groups) {
        const auto& vault = groupVaults[index++];
        FolderManager& folders = *vault->folderManager();
        const std::size_t at = positionOf(vaultList, teamList, key.first, key.second);
        std::string folderUuid;
        if (at != std::string::npos) {
            folderUuid = folderList[at];
        } else {
            // A vault that already holds the tag keeps its own copy.
            if (!folders.getFolder(firstTag->uuid))
                folders.addFolder(*firstTag);
            folderUuid = firstTag->uuid;
        }
        if (!folders.addItemsToFolder(items, folderUuid, FolderManager::kNow)) {
            success = false;
            break;
        }
        vault->setDirty(kFolderItemsTableMask, true);
        notify("items_added_folder", dataText, "all", key.second);
    }
    return json{{"success", success}};
}

json FolderProcessor::processRemoveItemsFromFolder(const json& data) {
    json problem = checkMembershipRequest(data);
    if (!problem.is_null())
        return problem;
    const Strings vaultList = tokenizeList(text(data, "vault_uuid"));
    const Strings folderList = tokenizeList(text(data, "uuid"));
    const Strings teamList = tokenizeList(text(data, "team_id"));
    const Groups groups = groupItems(data["item_meta_list"]);

    std::vector<std::pair<std::shared_ptr<Vault>, std::string>> targets;
    for (const auto& [key, items] : groups) {
        const std::size_t at = positionOf(vaultList, teamList, key.first, key.second);
        if (at == std::string::npos || at >= folderList.size())
            return makeErrorResponse("Unknown error or data malformed.", 0);
        auto vault = EntityServices::getVault(key.first, key.second);
        if (const char* reason = writableProblem(vault))
            return makeErrorResponse(reason, 0);
        targets.emplace_back(std::move(vault), folderList[at]);
    }

    bool success = true;
    const std::string dataText = data.dump();
    std::size_t index = 0;
    for (const auto& [key, items] : groups) {
        const auto& [vault, folderUuid] = targets[index++];
        if (!vault->folderManager()->removeItemsFromFolder(items, folderUuid)) {
            success = false;
            break;
        }
        vault->setDirty(kFolderItemsTableMask, true);
        notify("items_removed_folder", dataText, key.first, key.second);
    }
    return json{{"success", success}};
}

json FolderProcessor::processGetFolderNames(const json& data) {
    const std::string itemUuid = text(data, "uuid");
    const std::string vaultUuid = text(data, "vault_uuid");
    const std::string teamId = data.contains("team_id") ? text(data, "team_id") : std::string("local");
    if (itemUuid.empty() || vaultUuid.empty())
        return makeErrorResponse("Item UUID or vaultuuid not found or is not a string.", 0);
    const auto vault = EntityServices::getVault(vaultUuid, teamId);
    if (!vault || !vault->folderManager())
        return json{{"success", false}};
    return json{{"foldernames", vault->folderManager()->getTagPathsOfItem(itemUuid)}, {"success", true}};
}

json FolderProcessor::processGetFullNameForTag(json data) {
    if (!data.contains("vault_uuid") || !data.contains("team_id") || !data.contains("folder_details"))
        return makeErrorResponse("Tag details not found in data.", 0);
    const std::string vaultUuid = data["vault_uuid"].get<std::string>();
    const std::string teamId = data["team_id"].get<std::string>();
    const json& details = data["folder_details"];
    const Strings tagList = tokenizeList(text(details, "uuid"));
    const Strings tagVaults = tokenizeList(text(details, "vault_uuid"));
    if (tagList.empty() || tagVaults.empty())
        throw std::runtime_error("empty data while getting tag full name");
    for (const auto& vault : EntityServices::getVaults(vaultUuid, teamId)) {
        if (!vault || vault->getUuid() != tagVaults.front() || !vault->folderManager())
            continue;
        return json{{"name", vault->folderManager()->getFullNameForTag(tagList.front())}, {"success", true}};
    }
    return json{{"success", false}};
}

json FolderProcessor::processGetMatchingTags(const json& data) {
    if (!data.contains("vault_uuid") || !data.contains("team_id"))
        return makeErrorResponse("Vault UUID not found in data.", 0);
    const std::string searchText = text(data, "search_text");
    const std::string parentPath = text(data, "parent_path");
    const auto vaults =
        EntityServices::getVaults(data["vault_uuid"].get<std::string>(), data["team_id"].get<std::string>());
    json tags = json::array();
    std::set<std::string> taken;
    for (const auto& vault : vaults) {
        if (!vault || !vault->folderManager() || vault->isReadOnly())
            continue;
        FolderManager& folders = *vault->folderManager();
        for (const auto& uuid : folders.getFoldersHavingPrefix(searchText)) {
            auto folder = folders.getFolder(uuid);
            if (!folder)
                continue;
            const std::string fullName = folders.getFullNameForTag(uuid);
            if (!parentPath.empty() && !StringUtils::startsWith(fullName, parentPath))
                continue;
            if (!taken.insert(fullName).second)
                continue;
            json tag;
            folder->toJson(tag);
            tag["path"] = fullName;
            tags.push_back(std::move(tag));
        }
    }
    std::stable_sort(tags.begin(), tags.end(),
                     [](const json& a, const json& b) { return depthOf(a) < depthOf(b); });
    return json{{"folders", std::move(tags)}, {"success", true}};
}

} // namespace Ovelin
