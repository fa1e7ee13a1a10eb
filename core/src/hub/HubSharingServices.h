#pragma once

#include "security/SecureMemory.h"
#include "vault/VaultShareInfoDB.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Ovelin {

class Core;
class SharingApiWorker;
class SharingSyncWorker;
class UserProfileTracker;
class MetaUpdateTracker;

// What the hub sharing code needs of services outside it, and the core root's
// holder of its long-lived workers. The hooks have working defaults where the
// service is in the core already; the rest are bound by the service that
// provides them (an unbound hook answers as "not done").
class HubSharingServices {
public:
    struct Hooks {
        // The hub's sharing client; throws RuntimeError -1699 while the hub
        // services are not set up.
        std::function<std::shared_ptr<SharingApiWorker>()> sharingApiWorker;
        // The hub server of the sharing records ("" without hub services).
        std::function<std::string()> hubServerUrl;
        std::function<void(const std::string& vaultUuid, const std::string& teamId, int seconds)>
            scheduleSync;
        // Removes a vault (no password item, no locked placeholder) and
        // answers the removal's reply.
        std::function<nlohmann::json(const std::string& vaultUuid, const std::string& teamId, int reason)>
            removeVault;
        std::function<nlohmann::json(const std::string& vaultUuid, const std::string& teamId,
                                     const SharedVaultMeta& meta)>
            markVaultSharedThroughHub;
        // The vault's company-cloud information ({"cloud_vault_info": ...} or an error reply).
        std::function<nlohmann::json(const std::string& vaultUuid, const std::string& teamId)> cloudVaultInfo;
        // The team share processor's mount of a shared-vault link.
        std::function<nlohmann::json(const std::string& teamId, const std::string& link, bool automount)>
            mountSharedVaultFromLink;
        // The sync controller's resumption of a sync with a vault password (hex).
        std::function<nlohmann::json(const secure_string& hexPassword, const nlohmann::json& ids)>
            resumeSyncWithPassword;
        // Advances the hub service chain.
        std::function<void()> runNextHubService;
        // The vault's meta with the team fields; null when the vault is not open.
        std::function<nlohmann::json(const std::string& vaultUuid, const std::string& teamId)>
            vaultMetaWithTeamInfo;
        // The account server's look-up of team members by team user id.
        std::function<nlohmann::json(const std::vector<std::string>& teamUserIds)> fetchMemberEmails;
        // The recovery data upload after the first business team's e-mail changed.
        std::function<void(bool changed)> uploadRecoveryDataNow;
        // The profile answer of the cloud account a vault syncs with: throws
        // when the vault has no sync worker; null when the cloud knows none.
        std::function<nlohmann::json(const std::string& vaultUuid, const std::string& teamId)>
            fetchCloudUserInfo;
        // Whether the vault syncs, and whether through an OAuth cloud.
        std::function<bool(const std::string& vaultUuid, const std::string& teamId)> hasSyncWorker;
        std::function<bool(const std::string& vaultUuid, const std::string& teamId)> syncUsesOAuth;
    };

    HubSharingServices();
    ~HubSharingServices();
    HubSharingServices(const HubSharingServices&) = delete;
    HubSharingServices& operator=(const HubSharingServices&) = delete;

    static Hooks hooks();
    static void install(Hooks hooks);
    static Hooks defaultHooks();

    SharingSyncWorker& syncWorker() { return *m_syncWorker; }
    UserProfileTracker& userProfileTracker() { return *m_profileTracker; }
    MetaUpdateTracker& metaUpdateTracker() { return *m_metaTracker; }

    // The team id of the oldest business team of team_accounts; "" when none.
    // Throws std::runtime_error "Database isn't open!" while the store is closed.
    static std::string firstBusinessTeamId();
    // Sets email_id of the team's team_accounts row.
    static void updateTeamAccountEmail(const std::string& teamId, const std::string& email);

private:
    std::unique_ptr<SharingSyncWorker> m_syncWorker;
    std::unique_ptr<UserProfileTracker> m_profileTracker;
    std::unique_ptr<MetaUpdateTracker> m_metaTracker;
};

// Binds the hub sharing code into the core root's services.
void installHubSharingServices(Core& core);

} // namespace Ovelin
