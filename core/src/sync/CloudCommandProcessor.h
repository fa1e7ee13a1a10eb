#pragma once

#include "security/SecureJson.h"
#include "security/SecureMemory.h"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>

namespace Ovelin {

class Core;
class Vault;
namespace SecondaryVault {
struct Info;
}

// Answers the sync commands of the desktop: cloud sign-in and account checks,
// enabling and disabling sync of a vault, sync status, steering the sync
// workers, the location of a business team's vaults and restores from the
// cloud. Commands arrive as JSON text in secure memory, because many carry
// cloud credentials, and run to their end on the caller's thread; the reply is
// compact JSON text.
//
// Stateless: sync state lives in the sync controller, its workers and the
// secure settings "sync_enabled" and "userinfo" of each vault. Command data
// may hold credentials and is never logged.
class CloudCommandProcessor {
public:
    using VaultKey = std::pair<std::string, std::string>; // (vault uuid, team id)

    CloudCommandProcessor() = delete;

    // Never throws: every failure becomes an error reply.
    static std::string processCommand(const secure_string& commandText);
    // Serves only "validate_master_password", with the password beside the command.
    static std::string processSecureCommand(const secure_string& commandText,
                                            const secure_string& masterPassword);

    static secure_json processByType(const std::string& type, const std::string& action,
                                     const secure_json& data);
    static secure_json processCommon(const std::string& action, const secure_json& data);
    static secure_json processSync(const std::string& action, const secure_json& data);
    static secure_json processRestore(const std::string& action, const secure_json& data);

    // ---- connecting a vault to a cloud account ----------------------------
    static nlohmann::json processGetAuthUrl(const nlohmann::json& data);
    static nlohmann::json processGetUserInfo(const nlohmann::json& data);
    static nlohmann::json processValidateUserInfo(const nlohmann::json& data);
    static nlohmann::json processGetBusinessUserInfo(const nlohmann::json& data);
    static nlohmann::json processPollAuthDetails(const nlohmann::json& data);
    static nlohmann::json processStopPolling();
    static nlohmann::json processEnableSync(const VaultKey& key, const nlohmann::json& data);
    static nlohmann::json processUpdateSyncUserInfo(const VaultKey& key, const nlohmann::json& data);
    // Starts the sync of a vault and stores its settings. Does nothing for
    // information without a cloud; throws CommandException -956 (worker and
    // settings removed again) when the settings cannot be written.
    static void enableSyncForVault(const std::string& vaultUuid, const std::string& teamId,
                                   const std::string& vaultName, const nlohmann::json& syncInfo);
    static nlohmann::json getPrimaryLocalVaultEmail();

    // ---- status, team vault location ---------------------------------------
    static nlohmann::json getSyncInfo(const VaultKey& key);
    // The location record of a business team's vault, or {"success": false}.
    static nlohmann::json getTeamVaultCloudLocation(const Vault& vault);
    static void fillVaultSpaceName(const Vault& teamPrimary, nlohmann::json& location,
                                   SecondaryVault::Info& record);
    static nlohmann::json changeSharedFolderLocation(const VaultKey& key, const nlohmann::json& data);
    static nlohmann::json makeErrorMessageResponse(const std::string& message);

    // ---- ending sync -------------------------------------------------------
    static nlohmann::json processDisableSync(const std::string& action, const VaultKey& key,
                                             const nlohmann::json& data);

private:
    static nlohmann::json commonAction(const std::string& action, const nlohmann::json& data);
    static nlohmann::json syncAction(const std::string& action, const nlohmann::json& data);
    static nlohmann::json workerAction(const std::string& action, const VaultKey& key,
                                       const nlohmann::json& data);
    static nlohmann::json restoreAction(const std::string& action, const nlohmann::json& data);
};

// Lets the restore controller start the sync of the vaults it restores.
void installCloudCommandServices(Core& core);

} // namespace Ovelin
