#include "alerts/AlertServices.h"

#include "alerts/AlertManager.h"
#include "alerts/UpdateChecker.h"
#include "commands/Core.h"
#include "commands/items/ItemCommandServices.h"

namespace Ovelin {

void installAlertServices(Core& core) {
    core.commandRouter().setTextProcessor("alert", [](const std::string& action, const nlohmann::json& data) {
        return AlertManager::instance().processCommand(action, data);
    });
    auto hooks = ItemCommandServices::hooks();
    if (!hooks.countItemAction)
        hooks.countItemAction = [](const std::string& category, const std::string& vaultUuid) {
            AlertManager::instance().onItemSaved(category, vaultUuid);
        };
    ItemCommandServices::install(std::move(hooks));
    auto& loaders = core.coreConfigurator().loaders();
    if (!loaders.startSecurityDataUpdate)
        loaders.startSecurityDataUpdate = [](std::uint64_t) { UpdateChecker::instance().startUpdate(false); };
    if (!loaders.updateAutoCheckDisabled)
        loaders.updateAutoCheckDisabled = [](bool disabled) { UpdateChecker::instance().setAutoCheckDisabled(disabled); };
}

} // namespace Ovelin
