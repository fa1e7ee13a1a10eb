#include "commands/items/ItemProcessor.h"

#include "commands/TeamManager.h"
#include "commands/items/ItemCommandServices.h"
#include "commands/items/ItemStoreQueries.h"
#include "items/ItemManager.h"
#include "security/MemoryCipher.h"
#include "url/UrlUtils.h"
#include "vault/Vault.h"

#include <algorithm>

namespace Ovelin {

namespace {

// The user name and password arrive enciphered and stay in wiping memory.
secure_string plainOf(const std::string& hex) {
    auto plain = MemoryCipher::instance().decryptToSecureString(hex);
    return plain ? secure_string(plain->data(), plain->size()) : secure_string();
}

} // namespace

nlohmann::json ItemProcessor::matchItemsForAndroidPackage(const nlohmann::json& data) {
    const std::string vaultUuid = data.value("vault_uuid", std::string("primary"));
    const std::string teamId = data.value("team_id", std::string("local"));
    const std::string packageName = data.value("android_package_name", std::string());
    const std::string packageKey = data.value("android_package_key", std::string());
    const std::string app = data.value("autofill_info", std::string());
    const secure_string user = plainOf(data.value("android_user_name", std::string()));
    const secure_string password = plainOf(data.value("android_user_password", std::string()));

    const auto& hooks = ItemCommandServices::hooks();
    // Without an association checker the app is associated with no website.
    const auto domains = ItemCommandServices::domainsForPackage(packageName, packageKey);
    bool usernameFound = false, packageMatch = false, domainMatch = false;
    ItemRows collected;
    for (const auto& vault : TeamManager::instance().getVaults(vaultUuid, teamId)) {
        if (!vault->isOpen() || !vault->itemManager())
            continue;
        std::vector<std::string> uuids;
        if (!packageMatch && hooks.packageCacheMatch) {
            if (auto match = hooks.packageCacheMatch(*vault, app, user, password)) {
                if (!usernameFound)
                    usernameFound = match->level == 1;
                if (match->level != 0)
                    uuids.insert(uuids.end(), match->itemUuids.begin(), match->itemUuids.end());
                if (match->level == 2)
                    packageMatch = true;
            }
        }
        if (domains && !packageMatch && hooks.loginCacheMatch) {
            for (const auto& domain : *domains) {
                const std::string host = UrlUtils::getHostOrDomain(domain, true);
                const auto match = hooks.loginCacheMatch(*vault, host, user, password);
                if (!usernameFound)
                    usernameFound = match.level == 1;
                if (match.level != 0)
                    uuids.insert(uuids.end(), match.itemUuids.begin(), match.itemUuids.end());
                if (match.level == 2) {
                    domainMatch = true;
                    break;
                }
            }
        }
        std::sort(uuids.begin(), uuids.end());
        uuids.erase(std::unique(uuids.begin(), uuids.end()), uuids.end());
        for (auto& row : ItemStoreQueries::metasForUuids(*vault->itemManager(), uuids, false))
            collected.push_back(std::move(row));
    }

    nlohmann::json matched = nlohmann::json::array();
    for (const auto& row : collected)
        if (!row->trashed && !row->archived && !row->deleted)
            matched.push_back(summaryJson(*row, useFavUrlIcons()));
    return {{"matched_items", std::move(matched)},
            {"username_found", usernameFound},
            {"found", domainMatch || packageMatch},
            {"success", true}};
}

} // namespace Ovelin
