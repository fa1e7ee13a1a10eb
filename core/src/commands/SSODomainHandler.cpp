#include "commands/SSODomainHandler.h"

#include "commands/TeamManager.h"
#include "events/EventManager.h"
#include "foundation/Logger.h"
#include "items/Item.h"
#include "items/ItemManager.h"
#include "security/AccountStatus.h"
#include "security/SSODomainPwdManager.h"
#include "url/UrlUtils.h"
#include "utils/StringUtils.h"
#include "vault/Vault.h"

#include <unordered_set>

namespace Ovelin {

namespace {

void debugLine(const char* context, const char* text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

std::shared_ptr<Vault> openVault(const std::string& vaultUuid, const std::string& teamId) {
    auto vault = TeamManager::instance().getVault(vaultUuid, teamId);
    return vault && vault->isOpen() && vault->itemManager() ? vault : nullptr;
}

std::set<std::string> hashesOf(Vault& vault, const std::string& itemUuid) {
    const std::vector<std::string> hashes = vault.itemManager()->getAllPWHashforItem(itemUuid, false);
    return {hashes.begin(), hashes.end()};
}

bool sharesAHash(const std::set<std::string>& a, const std::set<std::string>& b) {
    for (const std::string& hash : a) {
        if (b.count(hash))
            return true;
    }
    return false;
}

} // namespace

void SSODomainHandler::refreshAll() {
    SSODomainPwdManager store;
    store.removeAll();
    const std::vector<std::string> ssoDomains = AccountStatus::ssoDomains();
    if (ssoDomains.empty())
        return;
    const std::string email = AccountStatus::email();
    for (const auto& vault : TeamManager::instance().getAllOpenVaults()) {
        ItemManager* items = vault->itemManager();
        if (!items)
            continue;
        std::set<std::string> candidates;
        for (const auto& [itemUuid, url] : items->getItemUUIDsForDomains(ssoDomains))
            candidates.insert(itemUuid);
        for (const std::string& itemUuid : candidates) {
            std::unique_ptr<Item> item = items->getItemForUuidForAutofill(itemUuid);
            if (!item || !item->hasUsernameOrEmail(email))
                continue;
            std::set<std::string> hashes = hashesOf(*vault, itemUuid);
            const std::vector<std::string> urls = items->getAllURLforItem(itemUuid);
            if (hashes.empty() || urls.empty())
                continue;
            SSOPasswordHashRecord record{
                vault->getTeamId(), vault->getUuid(), itemUuid, std::move(hashes), {}};
            for (const std::string& url : urls)
                record.domains.insert(UrlUtils::getHostOrDomain(url, false));
            store.saveItemPasswordHash(record);
        }
    }
}

void SSODomainHandler::onItemChanged(int change, const std::string& itemUuid, const std::string& vaultUuid,
                                     const std::string& teamId) {
    if (change == Added || change == Changed) {
        addOrUpdateItemIfRequired(itemUuid, vaultUuid, teamId);
        // A password that an organisation sign-in password reuses is an audit finding.
        if (isItemIdenticalToSSOItem(itemUuid, vaultUuid, teamId))
            EventManager::instance().logAuditEvent(
                "sso_reused_detected", teamId,
                {{"sso_identical", getItemsReusingSSOPasswords(vaultUuid, teamId).size()}},
                nlohmann::json::object(), false);
    } else if (change == Deleted)
        removeItem(itemUuid);
}

bool SSODomainHandler::addOrUpdateItemIfRequired(const std::string& itemUuid, const std::string& vaultUuid,
                                                 const std::string& teamId) {
    auto vault = openVault(vaultUuid, teamId);
    if (!vault) {
        debugLine("Ovelin::SSODomainHandler::addOrUpdateItemIfRequired", "Vault not found or not open.");
        return false;
    }
    const std::vector<std::string> urls = vault->itemManager()->getAllURLforItem(itemUuid);
    if (urls.empty())
        return false;
    std::vector<std::string> ssoDomains;
    for (const std::string& entry : AccountStatus::ssoDomains())
        ssoDomains.push_back(UrlUtils::getHostOrDomain(entry, false));
    bool matched = false;
    std::set<std::string> domains;
    for (const std::string& url : urls) {
        const std::string domain = UrlUtils::getHostOrDomain(url, false);
        for (const std::string& sso : ssoDomains) {
            if (StringUtils::equalsIgnoreCase(domain, sso))
                matched = true;
        }
        domains.insert(domain);
    }
    if (!matched)
        return false;
    std::set<std::string> hashes = hashesOf(*vault, itemUuid);
    if (hashes.empty())
        return false;
    return SSODomainPwdManager().saveItemPasswordHash(
        {teamId, vaultUuid, itemUuid, std::move(hashes), std::move(domains)});
}

bool SSODomainHandler::isItemIdenticalToSSOItem(const std::string& itemUuid, const std::string& vaultUuid,
                                                const std::string& teamId) {
    auto vault = openVault(vaultUuid, teamId);
    auto primary = TeamManager::instance().getPrimaryVault(teamId);
    if (!vault || !primary || !primary->isOpen()) {
        debugLine("Ovelin::SSODomainHandler::isItemIdenticalToSSOItem",
                  "Vault or primary vault not found or not open.");
        return false;
    }
    const std::set<std::string> hashes = hashesOf(*vault, itemUuid);
    if (hashes.empty())
        return false;
    for (const SSOPasswordHashRecord& row : SSODomainPwdManager().getAllPasswordHashes()) {
        if (row.itemUuid != itemUuid && sharesAHash(hashes, row.passwordHashes))
            return true;
    }
    return false;
}

std::set<std::string> SSODomainHandler::getItemsReusingSSOPasswords(const std::string& vaultUuid,
                                                                    const std::string& teamId) {
    std::set<std::string> reusing;
    auto vault = openVault(vaultUuid, teamId);
    if (!vault)
        return reusing;
    const std::set<SSOPasswordHashRecord> rows = SSODomainPwdManager().getAllPasswordHashes();
    std::unordered_set<std::string> ssoItems;
    for (const SSOPasswordHashRecord& row : rows)
        ssoItems.insert(row.itemUuid);
    for (const SSOPasswordHashRecord& row : rows) {
        const std::vector<std::string> hashes(row.passwordHashes.begin(), row.passwordHashes.end());
        for (std::string& uuid :
             vault->itemManager()->getOtherItemUUIDsWithPasswordHashes(row.itemUuid, hashes))
            reusing.insert(std::move(uuid));
    }
    for (auto it = reusing.begin(); it != reusing.end();) {
        if (ssoItems.count(*it))
            it = reusing.erase(it);
        else
            ++it;
    }
    return reusing;
}

bool SSODomainHandler::removeItem(const std::string& itemUuid) {
    return SSODomainPwdManager().removeItems({itemUuid});
}

} // namespace Ovelin
