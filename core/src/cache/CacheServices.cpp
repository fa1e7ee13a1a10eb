#include "cache/CacheServices.h"

#include "cache/AutoFillPkgCacheMgr.h"
#include "cache/LoginCacheManager.h"
#include "commands/Core.h"
#include "commands/TeamManager.h"
#include "commands/entities/EntityServices.h"
#include "commands/items/ItemCommandServices.h"
#include "vault/Vault.h"
#include "vault/VaultManager.h"

namespace Ovelin {

void installCacheServices(Core&) {
    auto items = ItemCommandServices::hooks();
    items.removeFromCache = [](Vault& vault, const std::vector<std::string>& itemUuids) {
        if (LoginCacheManager* cache = vault.loginCacheManager())
            cache->removeItemsFromCache(itemUuids);
    };
    items.updateCache = [](Vault& vault, const std::vector<std::string>& itemUuids) {
        if (LoginCacheManager* cache = vault.loginCacheManager())
            cache->updateCacheForItems(itemUuids);
    };
    items.forgetCachedItem = [](Vault& vault, const std::string& itemUuid,
                                const std::vector<std::string>& replacedUrls) {
        if (LoginCacheManager* cache = vault.loginCacheManager()) {
            cache->removeItemUrls(itemUuid, replacedUrls);
            cache->removeItemsFromCache({itemUuid});
        }
    };
    items.packageCacheMatch =
        [](Vault& vault, const std::string& app, const secure_string& user,
           const secure_string& password) -> std::optional<ItemCommandHooks::CacheMatch> {
        AutoFillPkgCacheMgr* cache = vault.packageCacheManager();
        if (!cache)
            return std::nullopt;
        ItemCommandHooks::CacheMatch match;
        match.level = cache->getMatchingItems(app, user, password);
        if (match.level != 0)
            match.itemUuids = cache->getItemsForPackageAndUsername(app, user);
        return match;
    };
    items.loginCacheMatch = [](Vault& vault, const std::string& host, const secure_string& user,
                               const secure_string& password) {
        ItemCommandHooks::CacheMatch match;
        if (LoginCacheManager* cache = vault.loginCacheManager()) {
            match.level = cache->getMatchingItems(host, user, password);
            if (match.level != 0)
                match.itemUuids = cache->getItemsForDomainAndUsername(host, user);
        }
        return match;
    };
    ItemCommandServices::install(std::move(items));

    auto entities = EntityServices::hooks();
    entities.refreshLoginCaches = [](bool rebuild) {
        TeamManager& teams = Core::instance().teamManager();
        for (const std::string& teamId : teams.getAllTeamIds())
            if (auto manager = teams.getVaultManager(teamId))
                manager->refreshLoginCaches(rebuild);
    };
    EntityServices::install(std::move(entities));
}

} // namespace Ovelin
