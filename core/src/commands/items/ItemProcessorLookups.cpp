#include "commands/items/ItemProcessor.h"

#include "commands/NotificationManager.h"
#include "commands/TeamManager.h"
#include "commands/items/ItemCommandServices.h"
#include "commands/items/ItemStoreQueries.h"
#include "foundation/CommandException.h"
#include "items/Item.h"
#include "items/ItemManager.h"
#include "security/MemoryCipher.h"
#include "url/UrlUtils.h"
#include "utils/DateUtils.h"
#include "utils/StringUtils.h"
#include "vault/Vault.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>

namespace Ovelin {

namespace {

const char* const kNoVaults = "No vault found for given vaultUUID/teamID";

bool usableVault(const std::shared_ptr<Vault>& vault) {
    return vault && vault->isOpen() && vault->itemManager();
}

nlohmann::json summaries(ItemManager& items, const std::vector<std::string>& uuids,
                         bool skipTrashedArchived) {
    nlohmann::json list = nlohmann::json::array();
    const bool useFavUrl = ItemProcessor::useFavUrlIcons();
    for (const auto& row : ItemStoreQueries::metasForUuids(items, uuids, false))
        if (!skipTrashedArchived || (!row->trashed && !row->archived))
            list.push_back(ItemProcessor::summaryJson(*row, useFavUrl));
    return list;
}

// The common opening of the change-time queries.
nlohmann::json openVault(const nlohmann::json& data, std::shared_ptr<Vault>& vault) {
    const std::string vaultUuid = data.value("vault_uuid", std::string());
    if (vaultUuid.empty())
        return makeErrorResponse("vault_uuid not found or is not a string.", 0);
    vault = TeamManager::instance().getVault(vaultUuid, data.value("team_id", std::string()));
    if (!vault)
        return makeErrorResponse("vault not found for the given uuid.", 0);
    if (!vault->isOpen() || !vault->itemManager())
        return makeErrorResponse("The specified vault is not open.", 0);
    return nullptr;
}

} // namespace

nlohmann::json ItemProcessor::checkCardAvailableLite(const nlohmann::json& data) {
    auto vault = TeamManager::instance().getVault(data.value("vault_uuid", std::string()),
                                                  data.value("team_id", std::string()));
    if (!vault || !data.is_object() || !data.contains("uuid"))
        return makeErrorResponse("Data needs to contain single vault and single item's uuid", 0);
    const std::string uuid = data.at("uuid").get<std::string>();
    auto row = usableVault(vault) ? vault->itemManager()->getItemMetaForUuid(uuid) : nullptr;
    // A deleted item is no card the user has.
    return {{"is_card_available", row && row->deleted == 0}, {"success", true}};
}

nlohmann::json ItemProcessor::checkIfVaultPasswordAsItem(const nlohmann::json& data) {
    auto primary = TeamManager::instance().getPrimaryVault(data.value("team_id", std::string()));
    if (!primary)
        return makeErrorResponse("Primary vault not found for givrn team", 0);
    auto row = usableVault(primary)
                   ? primary->itemManager()->getItemMetaForUuid(data.value("vault_uuid", std::string()))
                   : nullptr;
    return {{"isExists", row && !row->trashed && !row->deleted}, {"success", true}};
}

nlohmann::json ItemProcessor::clearRecentAll(const nlohmann::json& data) {
    const std::string teamId = data.at("team_id").get<std::string>();
    const std::string vaultUuid = data.at("vault_uuid").get<std::string>();
    const auto vaults = TeamManager::instance().getVaults(vaultUuid, teamId);
    if (vaults.empty())
        return makeErrorResponse(kNoVaults, 0);
    for (const auto& vault : vaults) {
        // Vaults that take no writes keep their counters.
        if (!vault->isOpen() || vault->isReadOnly())
            continue;
        if (!ItemStoreQueries::resetUsageCountOfAllItems(*vault,
                                                         static_cast<std::int64_t>(currentTimeSeconds())))
            return {{"success", false}};
        vault->setDirty(2, true);
        ItemCommandServices::scheduleSync(vault->getUuid(), vault->getTeamId(), 5);
        NotificationManager::instance().notify("reload", "master", "", vault->getUuid(), vault->getTeamId());
    }
    return {{"success", true}};
}

nlohmann::json ItemProcessor::getItemMetaWithUuid(const nlohmann::json& data) {
    std::shared_ptr<Vault> vault;
    if (auto error = openVault(data, vault); !error.is_null())
        return error;
    auto row = vault->itemManager()->getItemMetaForUuid(data.value("uuid", std::string()));
    if (!row || row->deleted)
        return makeErrorResponse("item not found for the given uuid.", 0);
    return {{"item", summaryJson(*row, useFavUrlIcons())}, {"success", true}};
}

nlohmann::json ItemProcessor::getItemMetasByUrlAndCredential(const nlohmann::json& data) {
    const std::string url = data.value("match_url", std::string());
    const std::string user = data.value("username", std::string());
    const std::string hash = data.value("pwd_hash", std::string());
    nlohmann::json items = nlohmann::json::array();
    for (const auto& vault : TeamManager::instance().getVaults(
             data.value("vault_uuid", std::string("all")), data.value("team_id", std::string("all-teams")))) {
        if (!usableVault(vault))
            continue;
        const auto uuids = vault->itemManager()->getItemUUIDsByUrlAndCredentials(url, user, hash);
        if (uuids.empty())
            continue;
        for (auto& entry : summaries(*vault->itemManager(), uuids, true))
            items.push_back(std::move(entry));
    }
    return {{"match_found", !items.empty()}, {"items", std::move(items)}, {"success", true}};
}

nlohmann::json ItemProcessor::getFieldValueFromIdentity(const nlohmann::json& data) {
    const std::string teamId = data.at("team_id").get<std::string>();
    const std::string vaultUuid = data.at("vault_uuid").get<std::string>();
    const auto vaults = TeamManager::instance().getVaults(vaultUuid, teamId);
    if (vaults.empty())
        return makeErrorResponse(kNoVaults, 0);
    const std::string fieldType = data.value("field_type", std::string());
    const std::string prefix = data.value("prefix", std::string());
    if (fieldType.empty())
        return makeErrorResponse("Field type not found or is not a string.", 0);
    // Compared in plain form, answered enciphered: the cipher text differs per call.
    std::map<secure_string, std::string> values;
    for (const auto& vault : vaults) {
        if (!usableVault(vault))
            continue;
        ItemManager& items = *vault->itemManager();
        for (const auto& uuid : items.getItemUUIDsForCategory("identity")) {
            auto field = items.getFirstFieldOfTypeInItem(fieldType, uuid);
            if (!field)
                continue;
            const secure_string& value = field->getValue();
            if (value.empty() || value.size() < prefix.size() ||
                value.compare(0, prefix.size(), prefix.c_str()) != 0)
                continue;
            if (!values.count(value))
                values.emplace(value, MemoryCipher::instance().encrypt(value));
        }
    }
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [plain, cipher] : values)
        list.push_back(cipher);
    return {{fieldType, std::move(list)}, {"success", true}};
}

nlohmann::json ItemProcessor::getAllItemUuids(const nlohmann::json& data) {
    const std::string vaultUuid = data.value("vault_uuid", std::string());
    const std::string teamId = data.value("team_id", std::string());
    if (vaultUuid.empty())
        return makeErrorResponse("vault_uuid not found or is not a string.", 0);
    auto vault = TeamManager::instance().getVault(vaultUuid, teamId);
    if (!vault)
        return makeErrorResponse("Vault not found with give UUID", 0);
    if (!usableVault(vault))
        return makeErrorResponse("The specified vault is not open.", 0);
    return {{"uuids", vault->itemManager()->getItemUUIDsNotTrashed()}, {"success", true}};
}

nlohmann::json ItemProcessor::getChangedItemsForIosAutofill(const nlohmann::json& data) {
    const std::string vaultUuid = data.value("vault_uuid", std::string());
    if (vaultUuid.empty())
        return makeErrorResponse("vault_uuid not found or is not a string.", 0);
    auto vault = TeamManager::instance().getVault(vaultUuid, data.value("team_id", std::string()));
    if (!usableVault(vault))
        return makeErrorResponse("vault not found or is not opened.", 0);
    const std::int32_t since = data.value("timestamp", std::int32_t{0});
    return {{"items", vault->itemManager()->getLastChangedItemDetailsForIOSAutofillProvider(
                          static_cast<std::uint64_t>(std::max(since, 0)))},
            {"success", true}};
}

nlohmann::json ItemProcessor::getLastItemChange(const nlohmann::json& data) {
    std::shared_ptr<Vault> vault;
    if (auto error = openVault(data, vault); !error.is_null())
        return error;
    return {{"timestamp", vault->itemManager()->getLastChangeInItemTable()}, {"success", true}};
}

nlohmann::json ItemProcessor::getLastItemFieldChange(const nlohmann::json& data) {
    std::shared_ptr<Vault> vault;
    const std::string type = data.value("type", std::string());
    if (auto error = openVault(data, vault); !error.is_null())
        return error;
    return {{"timestamp", vault->itemManager()->getLastChangeInItemFieldTable(type)}, {"success", true}};
}

nlohmann::json ItemProcessor::getItemMetaList(const nlohmann::json& data) {
    const std::string teamId = data.at("team_id").get<std::string>();
    const nlohmann::json list = data.value("uuids", nlohmann::json());
    if (!list.is_array())
        return makeErrorResponse("uuids is not an array in data.", 0);
    std::map<std::string, std::vector<std::string>> groups;
    for (const auto& element : list)
        groups[element.at("vault_uuid").get<std::string>()].push_back(element.at("uuid").get<std::string>());
    nlohmann::json items = nlohmann::json::array();
    for (const auto& [vaultUuid, uuids] : groups) {
        // A vault this team does not have open contributes nothing.
        auto vault = TeamManager::instance().getVault(vaultUuid, teamId);
        if (!usableVault(vault))
            continue;
        for (auto& entry : summaries(*vault->itemManager(), uuids, false))
            items.push_back(std::move(entry));
    }
    return {{"items", std::move(items)}, {"success", true}};
}

nlohmann::json ItemProcessor::getMostUsedFieldValues(const nlohmann::json& data) {
    const std::string teamId = data.at("team_id").get<std::string>();
    const std::string vaultUuid = data.at("vault_uuid").get<std::string>();
    const auto vaults = TeamManager::instance().getVaults(vaultUuid, teamId);
    if (vaults.empty())
        return makeErrorResponse(kNoVaults, 0);
    const nlohmann::json fieldType = data.value("field_type", nlohmann::json());
    const nlohmann::json prefixValue = data.value("prefix", nlohmann::json());
    const std::string prefix = prefixValue.is_string() ? prefixValue.get<std::string>() : std::string();
    const std::int64_t limit = data.value("limit", std::int64_t{5});
    if (!fieldType.is_string())
        return makeErrorResponse("Field type not found or is not a string.", 0);
    const std::string type = fieldType.get<std::string>();

    nlohmann::json values = nlohmann::json::array();
    for (const auto& vault : vaults) {
        if (!usableVault(vault))
            continue;
        ItemManager& items = *vault->itemManager();
        // Field values are sealed per item, so they are counted on the opened items.
        std::map<secure_string, std::size_t> occurrences;
        for (const auto& row : items.getAllActiveItemMetas()) {
            auto item = items.getItemForUuid(row->uuid);
            if (!item)
                continue;
            for (const auto& field : item->fields) {
                if (!field || field->deleted || field->type != type)
                    continue;
                const secure_string& value = field->getValue();
                if (value.empty() || value.compare(0, prefix.size(), prefix.c_str()) != 0 ||
                    value.size() < prefix.size())
                    continue;
                ++occurrences[value];
            }
        }
        std::vector<std::pair<const secure_string*, std::size_t>> ranked;
        for (const auto& [value, count] : occurrences)
            if (count > 1)
                ranked.emplace_back(&value, count);
        std::stable_sort(ranked.begin(), ranked.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        const auto keep = static_cast<std::uint64_t>(limit);
        for (std::size_t i = 0; i < ranked.size() && i < keep; ++i)
            values.push_back(MemoryCipher::instance().encrypt(*ranked[i].first));
    }
    return {{type, std::move(values)}, {"success", true}};
}

nlohmann::json ItemProcessor::getItemMetasForDomain(const std::string& url) {
    nlohmann::json items = nlohmann::json::array();
    if (url.empty())
        return {{"items", std::move(items)}, {"success", true}};
    const std::string domain = UrlUtils::getHostOrDomain(url, false);
    for (const auto& vault : TeamManager::instance().getAllOpenVaults()) {
        if (!usableVault(vault) || vault->isReadOnly() || domain.empty())
            continue;
        std::vector<std::string> kept;
        for (const auto& [uuid, address] : vault->itemManager()->getItemUUIDForUrl(domain, "", false))
            if (StringUtils::equalsIgnoreCase(UrlUtils::getHostOrDomain(address, false), domain))
                kept.push_back(uuid);
        std::sort(kept.begin(), kept.end());
        kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
        for (auto& entry : summaries(*vault->itemManager(), kept, true))
            items.push_back(std::move(entry));
    }
    return {{"items", std::move(items)}, {"success", true}};
}

} // namespace Ovelin
