#pragma once

#include "foundation/AppState.h"
#include "security/SecureJson.h"
#include "security/SecureMemory.h"
#include "vault/VaultPasswordInfo.h"
#include "vault/VaultTypes.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace Ovelin {

class Vault;

// Vault commands: those of type "vault" without a secret, and the master
// actions that carry the master password or a derived key (unlock, verify,
// create, add and remove vaults, password change).
class VaultProcessor {
public:
    VaultProcessor() = delete;

    // ---- type "vault" -------------------------------------------------------
    static nlohmann::json processCommand(const std::string& action, const nlohmann::json& data);
    static nlohmann::json getRemoteIdForVault(const std::string& vaultUuid, const std::string& teamId);
    static nlohmann::json changeVaultName(const nlohmann::json& data);
    static nlohmann::json changeVaultIcon(const nlohmann::json& data);
    // A vault uuid or "all", a team id or "all-teams". Read-only vaults keep
    // their trash; after the first failure no further vault is emptied.
    static nlohmann::json emptyTrash(const std::string& vaultUuid, const std::string& teamId);
    static nlohmann::json processGetCloudVaultInfo(const nlohmann::json& data);

    // ---- master actions with a secret ----------------------------------------
    // The router of the master actions the master entry does not handle itself.
    static nlohmann::json processMasterAction(const std::string& action, const nlohmann::json& data,
                                              std::unique_ptr<secure_string>& secret);
    static nlohmann::json openMasterTeam(const nlohmann::json& data, std::unique_ptr<secure_string>& secret);
    static nlohmann::json unlockWithPassword(VaultPasswordInfo credentials);
    static nlohmann::json openWithDerivedKey(const nlohmann::json& data,
                                             std::unique_ptr<secure_string>& secret);
    static nlohmann::json upgradeKDFIterations(const nlohmann::json& data,
                                               std::unique_ptr<secure_string>& secret);
    static nlohmann::json verifyPassword(const nlohmann::json& data, std::unique_ptr<secure_string>& secret);
    static nlohmann::json verifyTeamPassword(const nlohmann::json& data,
                                             std::unique_ptr<secure_string>& secret);
    static nlohmann::json changePassword(const nlohmann::json& data, std::unique_ptr<secure_string>& secret);
    // Makes a vault file of the older formats the new local primary vault.
    // A file that fails its integrity check is refused; a usable cloud copy
    // ("path_cloud") takes its place.
    static nlohmann::json upgradeLegacyDatabase(const nlohmann::json& data,
                                                std::unique_ptr<secure_string>& secret);

    // The actions whose command text itself is secret: create, add.
    static nlohmann::json processSecureVaultAction(const std::string& action, const secure_json& data,
                                                   std::unique_ptr<secure_string>& secret);
    static nlohmann::json createVault(const secure_json& data, std::unique_ptr<secure_string>& secret);
    static nlohmann::json addVaultWithDerivedKey(const secure_json& data,
                                                 std::unique_ptr<secure_string>& secret);
    // Adds a vault that lies unpacked in the command's "restore_path".
    static nlohmann::json validateAndRestoreVault(const secure_json& data, VaultPasswordInfo credentials);

    // ---- shared steps ---------------------------------------------------------
    // The first vault of the local team, which unlocks the application; null
    // when the local team exists already or the creation failed.
    static std::shared_ptr<Vault> createLocalPrimaryVault(const VaultParams& params,
                                                          const secure_string& password,
                                                          const SecureMemory::ByteArray* keyFile);
    // Undoes createLocalPrimaryVault.
    static void removeNewLocalTeam(AppState stateBefore);
    // The first vault of a business team: the team's account record from the
    // command's sync information, its primary vault and its team key.
    static std::shared_ptr<Vault> createBusinessTeam(const nlohmann::json& data, VaultParams& params,
                                                     const secure_string& password,
                                                     const SecureMemory::ByteArray* keyFile);
    static nlohmann::json removeVault(const std::string& vaultUuid, const std::string& teamId,
                                      bool savePassword, int reason, bool lockSharedVault);
    // Drops the registry record of a team vault whose restore failed; true
    // when a record was marked deleted.
    static bool removeUnrestoredVault(const std::string& vaultUuid, const std::string& teamId);
    static const char* removeReasonToString(int reason);
    // The audit name of connecting a business cloud: 15 and 16 only.
    static std::string cloudConnectedEventName(int cloudId);
    // The hub_permission number of a hub share's three permission flags.
    static int hubPermissionLevel(bool first, bool second, bool third);
    // The hub permission of a team vault in its team registry; {"success"}.
    static nlohmann::json updateVaultHubPermission(const std::shared_ptr<Vault>& primary,
                                                   const std::string& vaultUuid, int hubPermission);
    static nlohmann::json setVaultHubPermission(const std::string& vaultUuid, const std::string& teamId,
                                                bool first, bool second, bool third);
    // Applies the hub permission that arrived for a vault before it was restored.
    static nlohmann::json applyPendingHubPermission(const std::string& vaultUuid, const std::string& teamId);
    // Moves a team vault's record into the hub-shared table with its unlock data; the new meta with "success".
    static nlohmann::json mountVaultThroughHub(const std::string& vaultUuid, const std::string& teamId,
                                               int hubPermission);
    static void onMasterVaultOpened();
    // Opens the master team with the credentials and answers like "open".
    static nlohmann::json openAllTeams(VaultPasswordInfo credentials, const std::string& teamId);
    // Closes every vault and deletes every team's vault folders and the
    // secure settings; the state becomes DATA_DOES_NOT_EXIST.
    static bool eraseAllTeams();
    // Closes every vault and deletes their folders; the registry is emptied.
    static bool removeAllVaults();
    static std::uint64_t localPrimaryItemCount();
    static void stopAllSyncs();
    // The work factor of vaults created from now on; tools and tests lower it.
    static void setKdfIterationsForNewVaults(std::int32_t iterations);
    static void startAllSyncs();
};

class Core;
// Binds the hub permission steps of a restore.
void installHubPermissionServices(Core& core);

} // namespace Ovelin
