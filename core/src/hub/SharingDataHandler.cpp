#include "hub/SharingDataHandler.h"

#include "commands/Core.h"
#include "hub/CloudVaultData.h"
#include "hub/HubSharingServices.h"
#include "hub/SharingApiWorker.h"
#include "hub/SharingSyncWorker.h"
#include "security/AccountStatus.h"
#include "vault/Vault.h"

namespace Ovelin {

namespace {

using json = nlohmann::json;

std::shared_ptr<Vault> primaryOf(const std::string& teamId) {
    return Core::instance().teamManager().getPrimaryVault(teamId);
}

VaultShareInfoDB* recordsOf(const std::shared_ptr<Vault>& primary) {
    return primary && primary->isOpen() ? primary->vaultShareInfoDB() : nullptr;
}

std::string hubServer() {
    const auto hook = HubSharingServices::hooks().hubServerUrl;
    return hook ? hook() : std::string();
}

bool succeeded(const json& reply) {
    const auto found = reply.find("success");
    return found != reply.end() && found->is_boolean() && found->get<bool>();
}

} // namespace

SharingDataHandler& SharingDataHandler::instance() {
    static SharingDataHandler handler;
    return handler;
}

void SharingDataHandler::markSharingChanged(const std::string& teamId) {
    if (auto primary = primaryOf(teamId)) {
        primary->setDirty(kSharingDirtyBit, false);
        if (const auto schedule = HubSharingServices::hooks().scheduleSync)
            schedule(primary->getUuid(), teamId, 5);
    }
}

void SharingDataHandler::addSharedVaultInfo(const std::string& vaultUuid, const std::string& teamId,
                                            const SharedVaultMeta& meta) {
    if (!AccountStatus::isHubVaultSharingEnabled())
        return;
    auto primary = primaryOf(teamId);
    if (!primary)
        throw CommandException("Primary vault does not exist.", -1);
    if (VaultShareInfoDB* records = recordsOf(primary))
        records->addOrUpdateVaultShareInfo(hubServer(), vaultUuid, teamId, meta);
    markSharingChanged(teamId);
}

void SharingDataHandler::addSharedVaultInfo(const std::string& vaultUuid, const std::string& teamId,
                                            bool readOnly, bool autofillOnly, bool manager) {
    SharedVaultMeta meta;
    meta.readOnly = readOnly;
    meta.autofillOnly = autofillOnly;
    meta.manager = manager;
    addSharedVaultInfo(vaultUuid, teamId, meta);
}

void SharingDataHandler::removeSharedVaultInfo(const std::string& vaultUuid, const std::string& teamId) {
    if (!AccountStatus::isHubVaultSharingEnabled())
        return;
    VaultShareInfoDB* records = recordsOf(primaryOf(teamId));
    if (!records || !records->isSharedInfoExistsForVault(vaultUuid))
        return;
    records->removeSharedInfoForVault(vaultUuid);
    markSharingChanged(teamId);
}

std::string SharingDataHandler::vaultGroupId(const std::string& vaultUuid, const std::string& teamId) {
    VaultShareInfoDB* records = recordsOf(primaryOf(teamId));
    return records ? records->getVaultGroupId(hubServer(), vaultUuid) : std::string();
}

std::string SharingDataHandler::sharingServerId(const std::string& vaultUuid, const std::string& teamId) {
    VaultShareInfoDB* records = recordsOf(primaryOf(teamId));
    return records ? records->getSharingServerId(vaultUuid) : std::string();
}

std::pair<SharedVaultData, json> SharingDataHandler::fetchVaultKeyForSync(const std::string& vaultUuid,
                                                                          const std::string& teamId) {
    if (!AccountStatus::isHubVaultSharingEnabled())
        return {SharedVaultData(),
                {{"error", "Sharing is not Enabled or Vault is not mounted through sharing"},
                 {"error_code", -1699},
                 {"success", false}}};
    const HubSharingServices::Hooks hooks = HubSharingServices::hooks();
    std::string groupId = vaultGroupId(vaultUuid, teamId);
    const bool fromHub = groupId.empty() && AccountStatus::lockVaultOnPasswordError();
    std::shared_ptr<SharingApiWorker> api;
    if (fromHub) {
        const json answer = hooks.cloudVaultInfo ? hooks.cloudVaultInfo(vaultUuid, teamId) : json::object();
        const json info =
            answer.is_object() ? answer.value("cloud_vault_info", json::object()) : json::object();
        VaultSharingRequest request;
        request.vault = CloudVaultData::createVaultDataObject(vaultUuid, teamId, info);
        api = hooks.sharingApiWorker();
        const json reply = api->fetchVaultGroupId(std::move(request));
        groupId = reply.value("vault_group_id", std::string());
    }
    SharedVaultData data;
    json reply = json::object();
    if (!groupId.empty()) {
        if (!api)
            api = hooks.sharingApiWorker();
        std::tie(data, reply) = api->fetchDataFromServer(groupId);
    }
    if (!succeeded(reply) || data.vaultPassword.empty()) {
        reply["success"] = false;
        return {std::move(data), std::move(reply)};
    }
    reply["group_fetched_from_hub"] = fromHub;
    return {std::move(data), std::move(reply)};
}

bool SharingDataHandler::resolveVaultPassword(const std::string& vaultUuid, const std::string& teamId) {
    auto [data, reply] = fetchVaultKeyForSync(vaultUuid, teamId);
    if (!succeeded(reply))
        return false;
    const HubSharingServices::Hooks hooks = HubSharingServices::hooks();
    if (!hooks.resumeSyncWithPassword)
        return false;
    const secure_string password = data.vaultPassword;
    const json resumed =
        hooks.resumeSyncWithPassword(password, {{"vault_uuid", vaultUuid}, {"team_id", teamId}});
    if (!succeeded(resumed))
        return false;
    if (reply.value("group_fetched_from_hub", false)) {
        data.meta.isShared = !AccountStatus::isKnownEmail(data.creatorEmail, teamId);
        if (hooks.markVaultSharedThroughHub)
            hooks.markVaultSharedThroughHub(vaultUuid, teamId, data.meta);
    }
    return true;
}

void SharingDataHandler::resetVaultKeyData(const std::string& vaultUuid, const std::string& teamId) {
    auto primary = primaryOf(teamId);
    if (!primary)
        return;
    auto vault = Core::instance().teamManager().getVault(vaultUuid, teamId);
    VaultSecretKeyData key;
    key.secretLastChangedTime = vault ? vault->getLastPasswordChangedTime() : 0;
    if (VaultShareInfoDB* records = recordsOf(primary))
        records->updateVaultKeyData(vaultUuid, teamId, key);
    markSharingChanged(teamId);
    if (AccountStatus::isHubVaultSharingEnabled())
        SharingSyncWorker::instance().scheduleSharedVaultMetaSync(1);
}

} // namespace Ovelin
