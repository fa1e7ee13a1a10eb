#pragma once

#include "sync/adaptor/OneDriveAdaptor.h"
#include "teams/ITeamShareAdaptor.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace Ovelin {

// The storage backend of business vaults kept in Microsoft 365: a folder of the user's OneDrive, a
// SharePoint document library, the files of a Teams channel or a folder shared with the user. The
// transfers are the OneDrive backend's; this class finds, checks and re-creates the vault folder,
// decides from the folder's permissions whether the user may write, and finds the Teams channel of
// a Teams vault. Every change it learns of the location (item URL, folder name, folder id, channel)
// is reported to the sync controller at once, so the team's other members get it with the next sync
// of the team's primary vault. Service failures come back as status codes or error objects.
class OneDriveTeamAdaptor : public OneDriveAdaptor, public ITeamShareAdaptor {
public:
    OneDriveTeamAdaptor(const AuthID& id, const std::string& baseUrl, std::string appFolderId,
                        const std::string& location, std::string userId, const TeamShareInfo& share,
                        bool traceRequests);

    // The backend of a vault's sync information: "auth_info" gives the app folder id and the item
    // URL, "shared_vault_info" the share location and "user_info" the user's Graph id (each may be
    // absent). A "shared_vault_info" of the wrong shape raises the JSON library's type error.
    static std::unique_ptr<OneDriveTeamAdaptor> fromSyncInfo(const AuthID& id, const nlohmann::json& syncInfo,
                                                             bool traceRequests);

    // The share location's VaultSyncType.
    int getSyncType() override;
    // A team vault's folder is never wiped through the backend: true, nothing sent.
    bool clearAllDataFromAdaptor() override;

    // {"result": true} for a private vault (pointed at the program's folder); otherwise
    // {"result": status == 1, "error_code": status, "error_state": 4}.
    nlohmann::json validateSyncLocation();
    // {"have_write_permission", "result": true}, or the failed permission reading.
    nlohmann::json getVaultPermission();
    // "OK" or the vault folder's item id; empty when the folder can be neither found nor made.
    std::string getUploadFolderId();

    std::int32_t checkCreatedVaultFolder() override;
    std::int32_t checkRestoredVaultFolder() override;
    std::string createFolderForCreatedVault() override;
    std::string createFolderForRestoredVault() override;
    std::string getSharedFolderURL(bool parent) override;

    // Stores the item URL of the vault folder and reports it; nothing happens when it is the
    // stored one and `force` is false.
    void setSyncUrl(const std::string& url, bool force);
    const std::string& syncUrl() const { return sdk.getBaseUrl(); }
    const std::string& userId() const { return m_userId; }

    // The item at a Graph address in the folder-metadata form, or the parser's error object.
    nlohmann::json getDriveItem(const std::string& url);
    struct GraphError {
        bool notFound = false;
        bool accessDenied = false;
        bool unauthenticated = false;
        bool any() const { return notFound || accessDenied || unauthenticated; }
    };
    static GraphError classifyGraphError(const nlohmann::json& answer);
    // Writes a small probe file into the vault folder: {"success", "insufficient_permissions"}.
    nlohmann::json probeWriteAccess();
    // For a Teams vault whose channel is not known yet: finds the team's channel whose files live
    // on the vault's drive and records it.
    void resolveTeamChannelId();
    nlohmann::json getChannelFilesFolder(const std::string& teamId, const std::string& channelId);
    // The part of a SharePoint site address after the first "-" following "sites/", up to the next
    // "/"; empty when there is none. Channels named after it are tried first.
    static std::string extractSiteName(const std::string& webUrl);

    static constexpr const char* kProbeFileName = "permissions.ovelin";

    // The OneDrive backend's hooks, answered by the share location.
    nlohmann::json prepareVaultLocation() override { return validateSyncLocation(); }
    nlohmann::json checkWritePermission() override { return getVaultPermission(); }
    std::string getParentFolderId() override { return getUploadFolderId(); }

private:
    // The item URL of an id for the share's sync type; empty for a type this backend does not serve.
    std::string itemUrl(const std::string& id) const;
    // POSTs the vault folder into the folder at `parentUrl` unless it is there already; its id,
    // empty on failure.
    std::string findOrCreateVaultFolder(const std::string& parentUrl);
    void updateFolderName(const std::string& name);
    bool isTeamSpaceType() const;

    std::string m_userId;
};

} // namespace Ovelin
