#include "hub/RecoveryHandler.h"

#include "commands/Core.h"
#include "foundation/CommandException.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "hub/RecoveryDataUploadWorker.h"
#include "security/AccountStatus.h"

#include <nlohmann/json.hpp>

namespace Ovelin {

namespace {

using json = nlohmann::json;

void debugLine(const std::string& context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

} // namespace

bool RecoveryHandler::isRecoveryConfigured() {
    const json settings = AccountStatus::auxService();
    debugLine("RecoveryHandler::isRecoveryConfigured", settings.dump());
    if (!settings.is_object() || !settings.contains("vault_recovery"))
        return false;
    const json& value = settings.at("vault_recovery");
    if (value.is_boolean())
        return false; // a boolean reads as 0 or 1, never as 2
    return value.get<std::int64_t>() == 2;
}

void RecoveryHandler::uploadRecoveryData(const bool& force) {
    if (!isRecoveryConfigured())
        throw CommandException("Recovery is not enabled.", -1);
    const auto lookup = RecoveryDataUploadWorker::hooks().businessTeamId;
    const std::string teamId = lookup ? lookup() : std::string();
    if (teamId.empty())
        throw CommandException("No business team found.", -1);
    RecoveryDataUploadWorker& worker = RecoveryDataUploadWorker::instance();
    const auto status = worker.getVpUploadStatusForAllVaults(teamId);
    for (const std::string& uuid : Core::instance().teamManager().getTeamVaultUuids(teamId))
        worker.addOrUpdateVpUploadStatus(uuid, teamId, force, status.count(uuid) == 0);
    worker.scheduleRecoveryDataUpload(2);
}

void RecoveryHandler::uploadRecoveryDataNow(const bool& force) {
    try {
        uploadRecoveryData(force);
    } catch (const std::exception& e) {
        debugLine("RecoveryHandler::uploadRecoveryDataNow",
                  std::string("Exception occurred while uploading recovery data. ") + e.what());
    } catch (...) {
        debugLine("RecoveryHandler::uploadRecoveryDataNow",
                  "Exception occurred while uploading recovery data.");
    }
}

} // namespace Ovelin
