#pragma once

#include "security/SecureMemory.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Ovelin {

class IRecoveryApi;
class Vault;

// The commands of admin-assisted account recovery (command type "recovery")
// and the user's side of a reset link. An organisation hub keeps a group
// "recovery" of recovery admins and, per vault, a recovery secret that only
// that group can open; an admin who approves a request hands the vault's
// derived key to its user through a one-time secure share whose token travels
// in the reset link. Stateless: every action reads its data, calls the hub and
// answers JSON.
class RecoveryCommandProcessor {
public:
    RecoveryCommandProcessor() = delete;

    // The hub side the actions drive; bound once when the core root starts.
    struct Services {
        // The hub's recovery interface; without one the actions fail with
        // RuntimeError -1797 "RecoveryApiWorker not initialized.".
        std::function<std::shared_ptr<IRecoveryApi>()> recoveryApi;
        // Sets the hub connection up from a fetched hub service policy.
        std::function<bool(const nlohmann::json& hubSettings)> setupHubFromPolicy;
        std::function<bool()> isHubAuthRequired;
        // Sets the user's key pair up on the hub (key conflicts reported).
        std::function<nlohmann::json(const std::shared_ptr<Vault>& vault)> setupUserKeys;
        // Opens data sealed for the group: (encrypted data, own member
        // secret, encrypted group private key) -> plain bytes.
        std::function<std::optional<secure_string>(
            const std::string& encrypted, const std::string& memberSecret, const std::string& groupKey)>
            decryptWithGroupKey;
        // An audit event of the category "recovery".
        std::function<void(const std::string& name)> logRecoveryEvent;
    };
    static void install(Services services);
    static Services services();

    static nlohmann::json processCommand(const std::string& action, const nlohmann::json& data);

    // The derived key behind a reset link, as lowercase hex. Throws
    // RecoveryCommandException or RuntimeError on every failure.
    static std::unique_ptr<secure_string> fetchEncryptedPasswordFromServer(const nlohmann::json& data);

    static nlohmann::json processSetupFirstAdmin(const nlohmann::json& data);
    static nlohmann::json processApproveAdmin(const nlohmann::json& data);
    static nlohmann::json processRaiseRecoveryRequest(const nlohmann::json& data);
    static nlohmann::json processFetchMyRecoveryRequests(const nlohmann::json& data);
    static nlohmann::json processApproveRecoveryRequest(const nlohmann::json& data);

    static bool ensureRecoveryReady();
    static std::shared_ptr<Vault> firstBusinessTeamPrimaryVault();
    static nlohmann::json createRecoveryLink(const nlohmann::json& data, const secure_string& keyHex);
    static std::vector<std::string> collectOldEmails(const nlohmann::json& history);
    static std::optional<std::string> findEmailBySha256(const std::vector<std::string>& emails,
                                                        const std::string& digestHex);

    static constexpr const char* kGroupName = "recovery";
    static constexpr const char* kResetLinkPrefix = "ovelin://reset_password?s=";
};

} // namespace Ovelin
