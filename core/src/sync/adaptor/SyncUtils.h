#pragma once

#include "security/AuthID.h"
#include "sync/adaptor/IRemoteAdaptor.h"
#include "sync/adaptor/TeamShareInfo.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace Ovelin {

// Builds the storage adaptor of a vault from its sync information.
class SyncUtils {
public:
    SyncUtils() = delete;

    // Makes the adaptor of one cloud backend; the account's id is present for
    // every backend that needs credentials.
    using AdaptorMaker = std::function<std::unique_ptr<IRemoteAdaptor>(
        int remoteID, const nlohmann::json& syncInfo, const std::optional<AuthID>& authID,
        bool enableErrorDetails)>;

    // Throws std::runtime_error without "cloud_id", without the credentials a
    // cloud needs, and for a backend that is not supported; a member of the
    // wrong type throws the JSON library's type error.
    static std::unique_ptr<IRemoteAdaptor> createRemote(const nlohmann::json& syncInfo,
                                                        bool enableErrorDetails);
    static std::unique_ptr<IRemoteAdaptor> createAdaptorForRemoteID(int remoteID,
                                                                    const nlohmann::json& syncInfo,
                                                                    const std::optional<AuthID>& authID,
                                                                    bool enableErrorDetails);
    // From "shared_vault_info"; null or empty gives an empty record.
    static TeamShareInfo buildTeamShareInfo(const nlohmann::json& sharedVaultInfo);

    // What a Google Workspace vault may reach: for the primary space
    // (syncType 0) the access the user granted ("has_drive_access",
    // "has_appdata_access"; an absent member counts as granted) and whether the
    // organisation's application configuration applies; nothing otherwise.
    struct DriveAccess {
        std::set<std::string> names;
        bool useAppConfiguration = false;
    };
    static DriveAccess googleDriveTeamAccess(const nlohmann::json& syncInfo, const TeamShareInfo& share);

    // The cloud backends register their adaptor constructors here when the
    // core starts; a backend without one is answered as not supported. An
    // empty maker removes the registration.
    static void installAdaptorMaker(int remoteID, AdaptorMaker maker);

    // Backends whose adaptor needs stored credentials.
    static bool needsCredentials(int remoteID);
};

} // namespace Ovelin
