#include "account/AccountStateHandler.h"

#include "account/AccountServerApiHandler.h"
#include "account/AccountStatusUpdater.h"
#include "commands/Core.h"
#include "security/AccountStatus.h"
#include "vault/Vault.h"
#include "foundation/AccountServer.h"

namespace Ovelin {

AccountStateHandler& AccountStateHandler::instance() {
    static AccountStateHandler* handler = new AccountStateHandler;
    return *handler;
}

AccountServerApiHandler& AccountStateHandler::api() {
    return accountServerApi();
}

std::string AccountStateHandler::baseUrl() {
    return accountServerBaseUrl();
}

void AccountStateHandler::setAccountServerBaseUrl(const std::string& url) {
    Ovelin::setAccountServerBaseUrl(url);
}

namespace {

void observeMasterPrimaryVault(bool observe) {
    auto vault = Core::instance().teamManager().getMasterPrimaryVault();
    if (!vault || !vault->isOpen())
        return;
    const auto services = AccountStatusUpdater::services();
    if (services.observeSync)
        services.observeSync(vault->getUuid(), vault->getTeamId(), observe);
}

} // namespace

void AccountStateHandler::observePrimaryVaultSync() {
    observeMasterPrimaryVault(true);
}

void AccountStateHandler::stopObservingPrimaryVaultSync() {
    observeMasterPrimaryVault(false);
}

void AccountStateHandler::onSyncDone(const std::string&, const std::string&) {
    if (pendingVerdict() != AccountStatusUpdater::kMasterPasswordShort)
        return;
    const nlohmann::json policies = AccountStatusUpdater::clientPoliciesOf(AccountStatus::load());
    AccountStatusUpdater::checkMasterPasswordPolicy(AccountStatusUpdater::mpPolicyOf(policies), true);
}

} // namespace Ovelin
