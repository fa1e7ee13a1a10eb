#pragma once

#include "security/AuthID.h"
#include "sync/adaptor/IRemoteAdaptor.h"
#include "sync/adaptor/TeamShareInfo.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace Ovelin {

// Builds the storage adaptor of a vault from its sync information.
class SyncUtils {
public:
    SyncUtils() = delete;

    // Makes the adaptor of one cloud backend; the account's id is present for
    // every backend that needs credentials.
    using AdaptorMaker = std::function<std::unique_ptr<IRemoteAdaptor>(
        int remoteID, const nlohmann::json& syncInfo, const std::optional<AuthID>& authID, bool enableErrorDetails)>;

    // Throws std::runtime_error without "cloud_id", without the credentials a
    // cloud needs, and for a backend that is not supported; a member of the
    // wrong type throws the JSON library's type error.
    static std::unique_ptr<IRemoteAdaptor> createRemote(const nlohmann::json& syncInfo, bool enableErrorDetails);
    static std::unique_ptr<IRemoteAdaptor> createAdaptorForRemoteID(int remoteID, const nlohmann::json& syncInfo,
                                                                    const std::optional<AuthID>& authID,
                                                                    bool enableErrorDetails);
    // From "shared_vault_info"; null or empty gives an empty record.
    static TeamShareInfo buildTeamShareInfo(const nlohmann::json& sharedVaultInfo);

    // The cloud backends register their adaptor constructors here when the
    // core starts; a backend without one is answered as not supported. An
    // empty maker removes the registration.
    static void installAdaptorMaker(int remoteID, AdaptorMaker maker);

    // Backends whose adaptor needs stored credentials.
    static bool needsCredentials(int remoteID);
};

} // namespace Ovelin
