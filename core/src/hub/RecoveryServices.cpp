#include "hub/RecoveryServices.h"

#include "account/IRecoveryApi.h"
#include "account/RecoveryCommandProcessor.h"
#include "events/EventHubLink.h"
#include "hub/AuxServices.h"
#include "hub/HubServiceScheduler.h"
#include "hub/HubSharingServices.h"
#include "hub/RecoveryApiWorker.h"
#include "hub/RecoveryDataUploadWorker.h"
#include "hub/RecoveryHandler.h"

namespace Ovelin {

using json = nlohmann::json;

void installRecoveryServices(Core& /*core*/) {
    RecoveryCommandProcessor::Services recovery = RecoveryCommandProcessor::services();
    recovery.recoveryApi = []() -> std::shared_ptr<IRecoveryApi> {
        return RecoveryDataUploadWorker::hooks().recoveryApiWorker();
    };
    RecoveryCommandProcessor::install(std::move(recovery));

    AuxServices::Hooks aux = AuxServices::instance().hooks();
    aux.startUploadChain = [](const json& options) { HubServiceScheduler::instance().start(options); };
    AuxServices::instance().setHooks(std::move(aux));

    HubSharingServices::Hooks sharing = HubSharingServices::hooks();
    sharing.runNextHubService = [] { HubServiceScheduler::instance().runNext(json::object()); };
    sharing.uploadRecoveryDataNow = [](bool) { RecoveryHandler::uploadRecoveryDataNow(true); };
    HubSharingServices::install(std::move(sharing));

    EventHubLink::Hooks events = EventHubLink::hooks();
    events.continueHubChain = [] { HubServiceScheduler::instance().runNext(json::object()); };
    EventHubLink::install(std::move(events));
}

} // namespace Ovelin
