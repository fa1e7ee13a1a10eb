#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>

namespace Ovelin {

// Small stateless helpers shared by the sync worker, its controller and the
// cloud transfer callbacks.
class SyncHelper {
public:
    SyncHelper() = delete;

    // A sync error number packs the backend's remote ID, the stage of the
    // round and the underlying code: remoteID * 100000 + stage * 1000 + |code|
    // (32-bit wrapping arithmetic).
    static int composeErrorCode(int remoteID, int stage, int code);
    // (remote ID, code) read back from a number; the stage is not recovered.
    static std::pair<int, int> decomposeErrorCode(int number);
    // The business team drives (OneDrive of Microsoft 365, Google Workspace).
    static bool isBusinessCloud(const int& remoteID);
    static nlohmann::json errorResponse(const std::string& message, int code);

    // The sync information of a vault described by team registry data: the
    // data's own "sync_info" when it has one, else built from "folderInfo" and
    // "teamInfo" on the cloud of the team's primary vault; an empty object when
    // none can be given. Throws the JSON library's type errors for malformed data.
    static nlohmann::json getRequiredSyncInfoFromData(const nlohmann::json& data,
                                                      const std::string& vaultName, const std::string& teamId,
                                                      const std::string& syncUrl);
    // The location of a business vault on its team drive ("shared_vault_info").
    static nlohmann::json getSharedVaultInfo(const nlohmann::json& data, int syncType,
                                             const std::string& vaultName);
    // The vault already synchronised with the account the sync information
    // names: absent when there is none, a present null for empty information.
    static std::optional<nlohmann::json> findVaultSyncedWithAccount(const nlohmann::json& syncInfo,
                                                                    const int& remoteID);
};

} // namespace Ovelin
