#pragma once

#include "sync/adaptor/TeamShareInfo.h"

#include <cstdint>
#include <string>

namespace Ovelin {

// Where a business vault's cloud folder lives. The numbers are stored in sync
// information and vault metadata, so they never change.
enum class VaultSyncType : std::int32_t {
    PRIVATE = 0,                      // the account's own app space
    CREATE_ON_MY_DRIVE = 1,           // created in a folder of the user's own drive
    CREATE_ON_VAULT_SPACE = 2,        // created in a vault space (shared drive, SharePoint library)
    CREATE_ON_SHARED_FOLDER = 3,      // created in a folder shared with the user
    RESTORE_FROM_MY_DRIVE = 4,        // an existing vault folder on the user's own drive
    RESTORE_FROM_VAULT_SPACE = 5,     // an existing vault folder in a vault space
    RESTORE_SHARED_WITH_ME_VAULT = 6, // an existing vault folder someone shared with the user
    CREATE_ON_TEAM = 7,               // created in the files of a Teams channel
    RESTORE_FROM_TEAM = 8,            // an existing vault folder in a Teams channel
};

// The second base of the team storage backends: the vault's share location and
// the operations that locate, check and re-create its folder. The backends
// call these from their own storage operations, so the sync layer only ever
// sees the storage-backend interface. Failures are reported by value: a status
// code, an empty item URL or an error object.
class ITeamShareAdaptor {
public:
    // Status codes of the folder checks.
    static constexpr std::int32_t kFolderUsable = 1;
    static constexpr std::int32_t kFolderMissing = 404;
    static constexpr std::int32_t kFolderNotCreated = -957;
    static constexpr std::int32_t kNoItemId = -958;
    static constexpr std::int32_t kUnauthenticated = -959;
    static constexpr std::int32_t kNotAccessible = -961;
    static constexpr std::int32_t kLocationNotFound = -965;

    ITeamShareAdaptor() = default;
    virtual ~ITeamShareAdaptor() = default;
    ITeamShareAdaptor(const ITeamShareAdaptor&) = delete;
    ITeamShareAdaptor& operator=(const ITeamShareAdaptor&) = delete;

    // For the private and CREATE types: the location folder is reachable and
    // holds the vault folder.
    virtual std::int32_t checkCreatedVaultFolder() = 0;
    // For the RESTORE types: the vault folder itself, else its parent.
    virtual std::int32_t checkRestoredVaultFolder() = 0;
    // Finds or creates the vault folder in the location folder; its item URL,
    // empty on failure.
    virtual std::string createFolderForCreatedVault() = 0;
    // Creates (or finds) the vault folder under the parent folder and rebinds
    // the shared folder id to it; its item URL, empty on failure.
    virtual std::string createFolderForRestoredVault() = 0;
    // The item URL of the shared folder id, or of the parent folder id.
    virtual std::string getSharedFolderURL(bool parent) = 0;

    bool isPrivateSync() const { return teamShareInfo.syncType == 0; }
    bool isRestoreSync() const {
        const std::int32_t type = teamShareInfo.syncType;
        return type == 4 || type == 5 || type == 6 || type == 8;
    }
    bool isCreateSync() const {
        const std::int32_t type = teamShareInfo.syncType;
        return type == 1 || type == 2 || type == 3 || type == 7;
    }

    const TeamShareInfo& getTeamShareInfo() const { return teamShareInfo; }

protected:
    TeamShareInfo teamShareInfo;
};

} // namespace Ovelin
