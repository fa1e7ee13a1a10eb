#include "pwn/PwnServices.h"

#include "commands/Core.h"
#include "commands/entities/EntityServices.h"
#include "items/ItemStoreServices.h"
#include "pwn/AuditProcessor.h"
#include "pwn/PwnCheckerController.h"

namespace Ovelin {

void installPwnServices(Core& core) {
    // Looked up at each call: the core root of the moment owns the controller.
    const auto controller = [] { return &Pwn::PwnCheckerController::instance(); };

    core.commandRouter().setProcessor("audit", [](const std::string& action, const nlohmann::json& data) {
        return AuditProcessor::process(action, data);
    });
    core.commandRouter().setMasterSecretAction(
        "check_password_pwned", [controller](std::unique_ptr<secure_string>& secret, const nlohmann::json&) {
            return controller()->checkSinglePassword(secret.get());
        });

    auto store = ItemStoreServices::hooks();
    if (!store.checkVaultPasswords)
        store.checkVaultPasswords = [controller](const std::string& vaultUuid, const std::string& teamId) {
            controller()->checkVaultPasswords(0, {vaultUuid, teamId});
        };
    ItemStoreServices::install(std::move(store));

    auto entity = EntityServices::hooks();
    if (!entity.autoPwnedCheckChanged)
        entity.autoPwnedCheckChanged = [controller] { controller()->updateAutoCheckSetting(); };
    EntityServices::install(std::move(entity));

    Core::UnlockHooks& unlock = core.unlockHooks();
    if (!unlock.checkPasswordsOfAllVaults)
        unlock.checkPasswordsOfAllVaults = [controller] { controller()->autoCheckPasswords(0, {"all", "all-teams"}); };
    if (!unlock.checkMasterPasswordCompromised)
        unlock.checkMasterPasswordCompromised = [controller] {
            controller()->autoCheckVaultPasswords(false, "all", "all-teams");
        };

    auto jobs = core.netCommandProcessor().getJobs();
    if (!jobs.checkVaultPasswords)
        jobs.checkVaultPasswords = [controller](int, const std::pair<std::string, std::string>& pair) {
            controller()->checkVaultPasswords(0, pair);
        };
    core.netCommandProcessor().setJobs(std::move(jobs));
}

} // namespace Ovelin
