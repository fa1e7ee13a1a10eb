#include "commands/items/ItemProcessor.h"

#include "commands/TeamManager.h"
#include "commands/items/ItemCommandServices.h"
#include "commands/items/ItemStoreQueries.h"
#include "foundation/Logger.h"
#include "items/ItemManager.h"
#include "security/SecureSettings.h"
#include "url/UrlUtils.h"
#include "utils/DateUtils.h"
#include "utils/StringUtils.h"
#include "vault/FolderManager.h"
#include "vault/StandardTemplates.h"
#include "vault/Vault.h"

#include <algorithm>
#include <stdexcept>

namespace Ovelin {

namespace {

std::vector<std::string> splitList(const std::string& text) {
    return StringUtils::split(text, ',');
}

bool isStandardCategory(const std::string& uuid) {
    for (const auto& category : StandardTemplates::instance().categories())
        if (category && category->uuid == uuid)
            return true;
    return false;
}

std::string textOrThrow(const nlohmann::json& data, const char* key, const char* missingMessage) {
    if (!data.contains(key))
        throw std::runtime_error(missingMessage);
    if (!data[key].is_string())
        throw std::runtime_error("Unknown error or data malformed.");
    return data[key].get<std::string>();
}

std::string bucketName(const nlohmann::json& data, const char* key) {
    if (!data.contains(key) || !data[key].is_string())
        throw std::runtime_error(std::string("-") + key + "- not found in data.");
    return data[key].get<std::string>();
}

void strip(std::string& text) {
    if (StringUtils::startsWith(text, "www."))
        text.erase(0, 4);
}

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// SQL LIKE as the store applies it: "%" any run, "_" one byte, "\" escapes
// the next byte, ASCII letters compared without case.
bool likeMatch(const char* text, const char* pattern) {
    while (*pattern) {
        if (*pattern == '%') {
            ++pattern;
            if (!*pattern)
                return true;
            for (const char* t = text; *t; ++t)
                if (likeMatch(t, pattern))
                    return true;
            return likeMatch("", pattern);
        }
        if (!*text)
            return false;
        if (*pattern == '_') {
            ++pattern;
            ++text;
            continue;
        }
        if (*pattern == '\\' && pattern[1])
            ++pattern;
        if (lowerAscii(*pattern) != lowerAscii(*text))
            return false;
        ++pattern;
        ++text;
    }
    return *text == '\0';
}

bool containsLike(const std::string& text, const std::string& value) {
    const std::string pattern = "%" + value + "%";
    return likeMatch(text.c_str(), pattern.c_str());
}

ItemRows rowsFor(ItemManager& items, const std::vector<std::string>& uuids, bool onlyActive) {
    return ItemStoreQueries::metasForUuids(items, uuids, onlyActive);
}

ItemRows categoryRows(Vault& vault, ItemManager& items, const nlohmann::json& data) {
    const auto categories = splitList(textOrThrow(data, "uuid", "Category UUID not found in data."));
    if (categories.size() == 1 && isStandardCategory(categories.front()))
        return rowsFor(items, items.getItemUUIDsForCategory(categories.front()), false);
    const auto vaults = splitList(data.value("vault_uuid", std::string()));
    const auto teams = splitList(data.value("team_id", std::string()));
    if (vaults.size() != categories.size() || teams.size() != categories.size())
        throw std::runtime_error("Unknown error or data malformed.");
    ItemRows rows;
    for (std::size_t i = 0; i < categories.size(); ++i) {
        if (categories[i] == "uncategorized" ||
            (vaults[i] == vault.getUuid() && teams[i] == vault.getTeamId())) {
            auto part = rowsFor(items, items.getItemUUIDsForCategory(categories[i]), false);
            std::move(part.begin(), part.end(), std::back_inserter(rows));
        }
    }
    return rows;
}

ItemRows folderRows(Vault& vault, ItemManager& items, const nlohmann::json& data) {
    auto folders = splitList(data.value("uuid", std::string()));
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    const std::string vaultUuid = data.value("vault_uuid", std::string());
    ItemRows rows;
    if (vaultUuid != vault.getUuid() && vaultUuid != "all")
        return rows;
    for (const auto& folder : folders) {
        auto part = items.getItemMetasInFolder(folder);
        std::move(part.begin(), part.end(), std::back_inserter(rows));
    }
    return rows;
}

ItemRows notInFolderRows(Vault& vault, ItemManager& items, const nlohmann::json& data) {
    const auto folders = splitList(textOrThrow(data, "uuid", "Folder UUID not found in data."));
    const auto vaults = splitList(data.at("vault_uuid").get<std::string>());
    const auto at = std::find(vaults.begin(), vaults.end(), vault.getUuid());
    if (at == vaults.end())
        return {};
    const std::string& folder = folders.at(static_cast<std::size_t>(at - vaults.begin()));
    auto inFolder =
        vault.folderManager() ? vault.folderManager()->getChildItemUUIDs(folder) : std::vector<std::string>();
    std::sort(inFolder.begin(), inFolder.end());
    std::vector<std::string> uuids;
    for (const auto& uuid : ItemStoreQueries::activeItemUuids(vault))
        if (!std::binary_search(inFolder.begin(), inFolder.end(), uuid))
            uuids.push_back(uuid);
    return rowsFor(items, uuids, false);
}

ItemRows matchUrlRows(Vault& vault, ItemManager& items, const nlohmann::json& data) {
    bool preferHost = SecureSettings::instance().getIntValueForKey(
                          "SP_BROWSER_KEY_MATCH_HOSTNAME_ON_AUTOFILL", 0, "primary", "local") != 0;
    if (data.contains("SP_BROWSER_KEY_MATCH_HOSTNAME_ON_AUTOFILL") &&
        data["SP_BROWSER_KEY_MATCH_HOSTNAME_ON_AUTOFILL"].is_boolean())
        preferHost = data["SP_BROWSER_KEY_MATCH_HOSTNAME_ON_AUTOFILL"].get<bool>();
    if (data.value("exclude_autofill_only_vault_items", false) && vault.isAutofillOnly())
        return {};
    std::string match = data.value("match_url", std::string());
    if (match.empty())
        return {};
    const bool totpOnly = data.value("only_totp_items", false);
    const auto candidates = items.getItemUUIDForUrl(match, "", totpOnly);
    strip(match);
    std::vector<std::string> uuids;
    for (const auto& [uuid, value] : candidates) {
        std::string key = UrlUtils::getHostOrDomain(value, preferHost);
        strip(key);
        if (StringUtils::equalsIgnoreCase(key, match))
            uuids.push_back(uuid);
    }
    return rowsFor(items, uuids, true);
}

ItemRows fieldValueRows(ItemManager& items, const nlohmann::json& data) {
    const nlohmann::json type = data.value("type", nlohmann::json());
    const nlohmann::json value = data.value("value", nlohmann::json());
    const std::string packageName = data.value("android_package_name", std::string());
    const std::string packageKey = data.value("android_package_key", std::string());
    if (!type.is_string())
        throw std::runtime_error("type not found or is not a string in data.");
    if (!value.is_string())
        throw std::runtime_error("value not found or is not a string in data.");
    ItemRows rows = items.getItemsForMatchingFieldValue(type.get<std::string>(), value.get<std::string>());
    // Without an association checker no app is associated with any website.
    auto domains = ItemCommandServices::domainsForPackage(packageName, packageKey);
    if (!domains)
        return rows;
    std::sort(domains->begin(), domains->end());
    std::vector<std::string> associated;
    for (const auto& [uuid, itemDomains] : items.getItemUUIDandDomains()) {
        for (const auto& domain : itemDomains)
            if (std::binary_search(domains->begin(), domains->end(), domain)) {
                associated.push_back(uuid);
                break;
            }
    }
    std::sort(associated.begin(), associated.end());
    ItemProcessor::removeItemsInList(rows, associated);
    auto extra = rowsFor(items, associated, false);
    std::move(extra.begin(), extra.end(), std::back_inserter(rows));
    return rows;
}

ItemRows searchInFieldsRows(ItemManager& items, const nlohmann::json& data) {
    if (!data.contains("searching_fields") || !data["searching_fields"].is_array())
        throw std::runtime_error("searching_fields not found or is not a array in data.");
    if (!data.contains("value") || !data["value"].is_string())
        throw std::runtime_error("value not found or is not a string in data.");
    std::vector<std::string> types;
    for (const auto& element : data["searching_fields"])
        types.push_back(element.get<std::string>());
    const std::string value = data["value"].get<std::string>();
    const bool inTitle = data.contains("title") && data["title"].is_boolean() && data["title"].get<bool>();
    const bool inNote = data.contains("note") && data["note"].is_boolean() && data["note"].get<bool>();

    // Field values are sealed per item, so the comparison runs on the opened item.
    ItemRows rows;
    for (auto& row : items.getAllActiveItemMetas()) {
        bool hit = inTitle && containsLike(row->title, value);
        if (!hit) {
            auto item = items.getItemForUuid(row->uuid);
            if (!item)
                continue;
            if (inNote && containsLike(std::string(item->getNote().c_str()), value))
                hit = true;
            for (const auto& field : item->fields) {
                if (hit)
                    break;
                if (!field || field->deleted || field->isPasswordType())
                    continue;
                if (std::find(types.begin(), types.end(), field->type) == types.end())
                    continue;
                hit = containsLike(std::string(field->getValue().c_str()), value);
            }
        }
        if (hit)
            rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::string> expiredItemUuids(Vault& vault) {
    auto passwords = ItemCommandServices::auditItemUuids(vault, "expired_passwords");
    auto cards = ItemCommandServices::auditItemUuids(vault, "expired_cards");
    std::vector<std::string> both;
    std::set_union(passwords.begin(), passwords.end(), cards.begin(), cards.end(), std::back_inserter(both));
    both.erase(std::unique(both.begin(), both.end()), both.end());
    return both;
}

} // namespace

void ItemProcessor::removeItemsInList(ItemRows& rows, const std::vector<std::string>& sortedUuids) {
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [&](const std::unique_ptr<ItemMeta>& row) {
                                  return std::binary_search(sortedUuids.begin(), sortedUuids.end(),
                                                            row->uuid);
                              }),
               rows.end());
}

ItemRows ItemProcessor::listDuplicatesInVault(const std::shared_ptr<Vault>& vault) {
    ItemRows rows;
    auto primary = TeamManager::instance().getPrimaryVault(vault->getTeamId());
    if (!primary)
        return rows;
    auto groups = ItemCommandServices::identicalEntries(*primary, {vault->getUuid()});
    auto it = groups.find(vault->getUuid());
    if (it == groups.end())
        return rows;
    std::unordered_map<std::string, int> occurrences;
    for (const auto& entry : it->second)
        if (!entry.hash.empty())
            ++occurrences[entry.hash];
    for (const auto& entry : it->second) {
        if (entry.hash.empty() || occurrences[entry.hash] < 2)
            continue;
        if (auto row = vault->itemManager()->getItemMetaForUuid(entry.itemUuid)) {
            row->rowTextA = entry.initial;
            row->rowTextB = entry.hash;
            rows.push_back(std::move(row));
        }
    }
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, "fillItemsListForVault")
            .append("Total identical returned ")
            .append(rows.size());
    return rows;
}

ItemRows ItemProcessor::fillItemsListForVault(const std::shared_ptr<Vault>& vault,
                                              const nlohmann::json& data) {
    const std::string filter = data.value("filter", std::string());
    const nlohmann::json timestamp = data.value("timestamp", nlohmann::json());
    if (!vault || !vault->isOpen() || !vault->itemManager())
        return {};
    ItemManager& items = *vault->itemManager();
    if (!data.contains("filter"))
        return items.getAllActiveItemMetas();

    auto audit = [&](const char* view) {
        return rowsFor(items, ItemCommandServices::auditItemUuids(*vault, view), false);
    };

    if (filter == "favorites")
        return rowsFor(items, items.getFavoriteItemUUIDs(1), false);
    if (filter == "non_favorites")
        return rowsFor(items, items.getFavoriteItemUUIDs(0), false);
    if (filter == "category")
        return categoryRows(*vault, items, data);
    if (filter == "template") {
        const std::string templateId = data.at("uuid").get<std::string>();
        ItemRows rows = items.getAllActiveItemMetas();
        rows.erase(std::remove_if(
                       rows.begin(), rows.end(),
                       [&](const std::unique_ptr<ItemMeta>& row) { return row->template_ != templateId; }),
                   rows.end());
        return rows;
    }
    if (filter == "folder")
        return folderRows(*vault, items, data);
    if (filter == "match_url")
        return matchUrlRows(*vault, items, data);
    if (filter == "match_field_value")
        return fieldValueRows(items, data);
    if (filter == "search_value_in_fields")
        return searchInFieldsRows(items, data);
    if (filter == "wearable") {
        if (timestamp.is_null()) {
            ItemRows rows = items.getAllActiveItemMetas();
            rows.erase(
                std::remove_if(rows.begin(), rows.end(),
                               [](const std::unique_ptr<ItemMeta>& row) { return row->wearable == 0; }),
                rows.end());
            return rows;
        }
        const auto since = static_cast<std::uint64_t>(timestamp.get<std::int64_t>());
        ItemRows rows = rowsFor(items, items.getItemUUIDsChangedSince(since), false);
        rows.erase(std::remove_if(rows.begin(), rows.end(),
                                  [](const std::unique_ptr<ItemMeta>& row) { return row->wearable == 0; }),
                   rows.end());
        return rows;
    }
    if (filter == "not_in_folder")
        return notInFolderRows(*vault, items, data);
    if (filter == "trash")
        return rowsFor(items, items.getTrashedItemUUIDs(), false);
    if (filter == "archived")
        return rowsFor(items, items.getArchivedItemUUIDs(), false);
    if (filter == "totp")
        return rowsFor(items, items.getTotpItemUUIDs(), false);
    if (filter == "recent")
        return items.getMostUsedItemMetas();
    if (filter == "attachment")
        return rowsFor(items, ItemStoreQueries::attachmentItemUuids(*vault), false);
    if (filter == "weak") {
        std::vector<std::string> uuids;
        for (const auto& [uuid, strength] : ItemCommandServices::weakPasswordStrengths(*vault))
            uuids.push_back(uuid);
        std::sort(uuids.begin(), uuids.end());
        return rowsFor(items, uuids, false);
    }
    if (filter == "pwned")
        return audit("pwned");
    if (filter == "expired")
        return rowsFor(items, expiredItemUuids(*vault), false);
    if (filter == "excluded")
        return audit("excluded");
    if (filter == "olderthan")
        return rowsFor(items, ItemCommandServices::auditItemUuids(*vault, bucketName(data, "olderuuid")),
                       false);
    if (filter == "expiring")
        return rowsFor(items, ItemCommandServices::auditItemUuids(*vault, bucketName(data, "expiryuuid")),
                       false);
    if (filter == "duplicate")
        return listDuplicatesInVault(vault);
    if (filter == "updated_after") {
        const auto since = static_cast<std::uint64_t>(data.at("timestamp").get<std::int64_t>());
        return rowsFor(items, items.getItemUUIDsChangedSince(since), false);
    }
    if (filter == "items_for_autofill")
        return rowsFor(items, items.getItemUUIDsWithLoginFields(), false);
    if (filter == "breached")
        return audit("breached");
    if (filter == "twoFA")
        return audit("twoFA");
    if (filter == "passkey_supported")
        return audit("passkey_supported");
    if (filter == "passkey")
        return rowsFor(items, ItemStoreQueries::passkeyItemUuids(*vault), false);
    if (filter == "non_compliant")
        return audit("non_compliant");
    if (filter == "excellent")
        return audit("excellent");
    return {};
}

} // namespace Ovelin
