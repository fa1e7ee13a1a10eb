#pragma once

#include "hub/SharingTypes.h"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>

namespace Ovelin {

// Keeps the local records of hub-shared vaults (the vault_sharing rows of the
// team's primary vault) in step with the hub. Every write marks the primary
// vault's sharing records changed and asks for its sync, so the records reach
// the user's other devices. Stateless.
class SharingDataHandler {
public:
    static SharingDataHandler& instance();

    // Throws CommandException -1 "Primary vault does not exist." when the
    // team has no primary vault; does nothing while hub sharing is off.
    void addSharedVaultInfo(const std::string& vaultUuid, const std::string& teamId,
                            const SharedVaultMeta& meta);
    // The vault-command form: the three permission flags of a share.
    void addSharedVaultInfo(const std::string& vaultUuid, const std::string& teamId, bool readOnly,
                            bool autofillOnly, bool manager);
    void removeSharedVaultInfo(const std::string& vaultUuid, const std::string& teamId);
    std::string vaultGroupId(const std::string& vaultUuid, const std::string& teamId);
    std::string sharingServerId(const std::string& vaultUuid, const std::string& teamId);
    std::pair<SharedVaultData, nlohmann::json> fetchVaultKeyForSync(const std::string& vaultUuid,
                                                                    const std::string& teamId);
    bool resolveVaultPassword(const std::string& vaultUuid, const std::string& teamId);
    // After the vault's password changed: its key data is reset everywhere so
    // that the next meta sync uploads a new vault key.
    void resetVaultKeyData(const std::string& vaultUuid, const std::string& teamId);
    void updateVaultShareInfo(const std::string& vaultUuid, const std::string& teamId) {
        resetVaultKeyData(vaultUuid, teamId);
    }

    // Marks the team's primary vault's sharing records changed and schedules
    // its sync in 5 seconds.
    static void markSharingChanged(const std::string& teamId);

    static constexpr std::uint64_t kSharingDirtyBit = 0x8000;
};

// The name the vault commands know the sharing records by.
using HubVaultSharing = SharingDataHandler;

} // namespace Ovelin
