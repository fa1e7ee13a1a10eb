#include "websecurity/WebsiteSecurityServices.h"

#include "alerts/AlertManager.h"
#include "audit/SecurityInspector.h"
#include "commands/Core.h"
#include "commands/items/ItemCommandServices.h"
#include "items/ItemJsonServices.h"
#include "vault/Vault.h"
#include "websecurity/AndAppAssociationChecker.h"
#include "websecurity/AuditTower.h"
#include "websecurity/BreachChecker.h"
#include "websecurity/PasskeyChecker.h"
#include "websecurity/TwoFAChecker.h"
#include "websecurity/WebsiteSecurityStore.h"

namespace Ovelin {

void installWebsiteSecurityServices(Core& core) {
    auto json = ItemJsonServices::hooks();
    if (!json.breachesForDomains)
        json.breachesForDomains = [](const std::vector<std::string>& domains, std::int64_t newerThan,
                                     std::vector<BreachInfo>& out) {
            auto checker = AuditTower::instance().getBreachChecker();
            if (!checker)
                return false;
            out = checker->getBreachInfoForDomains(domains, newerThan);
            return true;
        };
    if (!json.twoFAForDomains)
        json.twoFAForDomains = [](const std::vector<std::string>& domains, std::vector<TwoFASiteInfo>& out) {
            auto checker = AuditTower::instance().getTwoFAChecker();
            if (!checker)
                return false;
            out = checker->getTwoFAInfoForDomains(domains);
            return true;
        };
    if (!json.passkeyForDomains)
        json.passkeyForDomains = [](const std::vector<std::string>& domains, std::vector<PasskeySiteInfo>& out) {
            auto checker = AuditTower::instance().getPasskeyChecker();
            if (!checker)
                return false;
            out = checker->getPasskeyInfoForDomains(domains);
            return true;
        };
    ItemJsonServices::install(std::move(json));

    auto items = ItemCommandServices::hooks();
    if (!items.domainsForPackage)
        items.domainsForPackage = [](const std::string& packageName,
                                     const std::string& packageKey) -> std::optional<std::vector<std::string>> {
            auto checker = AuditTower::instance().getAndAppAssociationChecker();
            if (!checker)
                return std::nullopt;
            return checker->getAppAssociationDomains(packageName, packageKey);
        };
    ItemCommandServices::install(std::move(items));

    AlertManager::WebsiteMatches matches;
    matches.breachedItems = [](Vault& vault) {
        std::vector<std::pair<std::string, std::vector<std::string>>> out;
        if (SecurityInspector* inspector = vault.securityInspector())
            for (auto& [uuid, names] : inspector->getBreachedItemsAndDomains())
                out.emplace_back(uuid, std::vector<std::string>(names.begin(), names.end()));
        return out;
    };
    matches.twoFAItemCount = [](Vault& vault) {
        SecurityInspector* inspector = vault.securityInspector();
        return inspector ? static_cast<std::int32_t>(inspector->getTwoFAItemsAndDomains().size()) : 0;
    };
    matches.passkeyItemCount = [](Vault& vault) {
        SecurityInspector* inspector = vault.securityInspector();
        return inspector ? static_cast<std::int32_t>(inspector->getPasskeyItemsAndDomains().size()) : 0;
    };
    core.alertManager().setWebsiteMatches(std::move(matches));
}

void initWebsiteSecurityData(Core& core) {
    AuditTower& tower = core.auditTower();
    try {
        if (tower.getAuditDataPath().empty())
            tower.setAuditDataPath(core.coreConfigurator().getAuditDataPath());
        tower.init();
    } catch (const std::exception& e) {
        WebsiteLists::logDebug("Ovelin::AuditTower::init", e.what());
    }
}

} // namespace Ovelin
