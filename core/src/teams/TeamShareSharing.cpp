// Shared-vault links, the hub's record of a vault shared with the user, and
// the mount of a shared vault from its cloud location.
#include "teams/TeamShareProcessor.h"

#include "commands/NotificationManager.h"
#include "commands/TeamManager.h"
#include "commands/VaultProcessor.h"
#include "foundation/CommandException.h"
#include "hub/HubSharingServices.h"
#include "hub/SharingApiWorker.h"
#include "hub/SharingDataHandler.h"
#include "hub/SharingSyncWorker.h"
#include "security/AccountStatus.h"
#include "security/JsonUtils.h"
#include "sync/RestoreController.h"
#include "sync/SyncHelper.h"
#include "teams/ITeamAccount.h"
#include "teams/ITeamShareAdaptor.h"
#include "teams/TeamVaultAggregator.h"
#include "url/Url.h"
#include "utils/DateUtils.h"
#include "utils/StringUtils.h"
#include "vault/Vault.h"
#include "vault/VaultHelper.h"

#include <exception>

namespace Ovelin {

namespace {

using json = nlohmann::json;

constexpr std::int32_t kInvalidLink = -1698;
constexpr std::int32_t kSharingOff = -1699;
// Download kinds of the restore controller.
constexpr int kDownloadViaHub = 2;
constexpr int kDownloadFromCloudLink = 3;
constexpr int kPrimarySyncDelaySeconds = 5;

// The user interface shows one failure notice for a shared vault, whichever
// team the vault was meant for.
void notifyMountingFailed(const json& reply) {
    NotificationManager::instance().notify("shared_vault_mounting_failed", "secureshare", reply.dump(),
                                           "primary", "local");
}

// Tells the hub's automatic mounting how one queued vault went; nothing for a
// mount the user asked for.
void reportToMounter(bool automount, const std::string& teamId, const std::string& vaultUuid, bool success,
                     std::int32_t code) {
    if (automount)
        SharingSyncWorker::instance().vaultMounter().handleResult(teamId, vaultUuid, success, code);
}

std::int32_t errorCodeOr(const json& reply, std::int32_t fallback) {
    return reply.is_object() ? reply.value("error_code", fallback) : fallback;
}

bool isEmptyValue(const json& value) {
    return value.is_null() || ((value.is_object() || value.is_array()) && value.empty());
}

} // namespace

ShareLinkData TeamShareProcessor::parseShareLink(const std::string& link) {
    ShareLinkData data;
    try {
        Url url(StringUtils::trim(link));
        const auto& query = url.query();
        const auto item = [&query](const char* name) {
            for (const Url::QueryEntry& entry : query)
                if (entry.key == name)
                    return entry.value;
            return std::string();
        };
        data.vaultId = item("v-id");
        data.groupId = item("g-id");
        const std::string linkId = item("l-id");
        if (!linkId.empty()) {
            const json decoded = decodeLinkId(linkId);
            json location = json::object();
            location["drive_id"] = decoded.at("d").get<std::string>();
            location["folder_id"] = decoded.at("i").get<std::string>();
            data.location = std::move(location);
        }
    } catch (const std::exception&) {
        data.invalid = true;
    }
    return data;
}

HubVaultRecord TeamShareProcessor::fetchHubVaultData(const std::string& groupId) {
    HubVaultRecord record;
    try {
        auto [vault, reply] = HubSharingServices::hooks().sharingApiWorker()->fetchDataFromServer(groupId);
        if (reply.at("success").get<bool>()) {
            record.vault = std::move(vault);
            record.reply = std::move(reply);
            return record;
        }
        notifyMountingFailed(reply);
        record.reply = std::move(reply);
    } catch (const CommandException& e) {
        record.reply = e.toJson();
        notifyMountingFailed(record.reply);
    }
    return record;
}

json TeamShareProcessor::reportMountingFailure(const json& failure) {
    std::int32_t code = errorCodeOr(failure, 0);
    if (code == 404)
        code = -1691;
    else if (code == 403)
        code = -1690;
    json reply = {{"success", false}, {"error_code", code}};
    notifyMountingFailed(reply);
    return reply;
}

json TeamShareProcessor::downloadVaultFromLink(const std::string& teamId, const std::string& link,
                                               bool automount) {
    const ShareLinkData data = parseShareLink(link);
    const bool viaHub = !data.vaultId.empty() && !data.groupId.empty();
    // The vault id names the vault's folder and its records: a link that
    // names anything but a vault uuid (a path, a primary vault) is refused.
    const bool badVaultId = !data.vaultId.empty() && !VaultHelper::isCanonicalUuid(data.vaultId);
    if (data.invalid || badVaultId || (!viaHub && data.location.empty())) {
        json reply = makeErrorResponse("The link is invalid", kInvalidLink);
        notifyMountingFailed(reply);
        reportToMounter(automount, teamId, data.vaultId, false, kInvalidLink);
        return reply;
    }

    json location = data.location;
    HubVaultRecord record;
    if (viaHub) {
        if (!AccountStatus::isHubVaultSharingEnabled()) {
            json reply = makeErrorResponse("Sharing not enabled.", kSharingOff);
            notifyMountingFailed(reply);
            // Not a failure of this vault: the queue moves on.
            reportToMounter(automount, teamId, data.vaultId, true, 0);
            return reply;
        }
        record = fetchHubVaultData(data.groupId);
        if (!record.reply.value("success", false)) {
            notifyMountingFailed(record.reply);
            reportToMounter(automount, teamId, data.vaultId, false, errorCodeOr(record.reply, -1));
            return record.reply;
        }
        location["drive_id"] = record.vault.driveId;
        location["folder_id"] = record.vault.folderId;
        location["site_id"] = record.vault.siteId;
        location["ms_team_id"] = record.vault.msTeamId;
        location["channel_id"] = record.vault.channelId;
        location["vault_space"] = effectiveVaultSpace(record, teamId);
        location["path"] = record.vault.path;
    }

    const std::string vaultUuid = data.vaultId.empty() ? generateUuid() : data.vaultId;
    location["vault_uuid"] = vaultUuid;
    location["mounting_via_hub"] = viaHub;

    json reply = mountSharedVault(teamId, location, automount);
    const SharedVaultMeta& meta = record.vault.meta;
    json& permission = reply["member_permission"];
    if (!permission.is_object())
        permission = json::object();
    permission["is_manager"] = meta.manager;
    permission["is_readonly"] = meta.readOnly;
    permission["is_autofill_only"] = meta.autofillOnly;
    reply["hub_permission"] =
        VaultProcessor::hubPermissionLevel(meta.readOnly, meta.autofillOnly, meta.manager);

    if (reply.value("success", false)) {
        const std::shared_ptr<TeamVaultAggregator> registry = TeamManager::instance().teamVaultAggregator();
        registry->addPendingMount(vaultUuid,
                                  PendingMount(record.vault.vaultPassword, JsonUtils::toSecureJson(reply)));
        if (viaHub) {
            SharedVaultMeta shared = meta;
            shared.isShared = true;
            SharingDataHandler::instance().addSharedVaultInfo(vaultUuid, teamId, shared);
        }
        const std::shared_ptr<Vault> primary = registry->getPrimaryVault(teamId);
        if (!primary || !primary->isOpen())
            throw SharingCommandException("Either vault is not present or is not open.", -1, 0,
                                          json::object());
        HubSharingServices::hooks().scheduleSync(primary->getUuid(), teamId, kPrimarySyncDelaySeconds);
    } else {
        reportToMounter(automount, teamId, vaultUuid, false, errorCodeOr(reply, -1));
    }
    return reply;
}

json TeamShareProcessor::mountSharedVault(const std::string& teamId, const json& request, bool automount) {
    const std::string driveId = request.at("drive_id").get<std::string>();
    const std::string folderId = request.at("folder_id").get<std::string>();
    const std::string vaultSpace = request.value("vault_space", std::string());
    const std::string msTeamId = request.value("ms_team_id", std::string());
    const std::string channelId = request.value("channel_id", std::string());
    const std::string path = request.value("path", std::string());
    const bool viaHub = request.value("mounting_via_hub", false);

    const std::int32_t syncType = syncTypeForVaultSpace(vaultSpace);
    const std::shared_ptr<ITeamAccount> account = teamAccount(teamId);
    const TeamAccountInfo& info = account->getTeamAccountInfo();

    json mount = json::object();
    mount["teamInfo"] = {{"cloud_id", info.cloud_id},
                         {"team_id", info.team_id},
                         {"team_company_slug", info.team_slug},
                         {"email_id", info.email_id},
                         {"sync_type", syncType}};
    mount["path"] = path;

    json folder = findFolderInfo(teamId, driveId, folderId);
    folder["path"] = path;
    if (!folder.at("success").get<bool>())
        return reportMountingFailure(folder);

    mount["onedriveSiteInfo"] = json::object();
    mount["ms_team_info"] = json::object();
    const auto succeeded = [](const json& answer) {
        return answer.is_object() && answer.value("success", false);
    };
    switch (static_cast<VaultSyncType>(syncType)) {
    case VaultSyncType::RESTORE_FROM_VAULT_SPACE: {
        json owner = account->getDriveOwner(driveId);
        if (!succeeded(owner))
            return reportMountingFailure(owner);
        mount["onedriveSiteInfo"] = std::move(owner);
        break;
    }
    case VaultSyncType::RESTORE_FROM_TEAM: {
        if (!msTeamId.empty() && !channelId.empty()) {
            json details = account->getTeamDetails(msTeamId);
            if (!succeeded(details))
                return reportMountingFailure(details);
            json channel = account->getChannelDetails(msTeamId, channelId);
            // The channel's details carry no success flag; a failed lookup is
            // kept too, the mount does not depend on it.
            if (!succeeded(channel))
                details["channel_info"] = std::move(channel);
            mount["ms_team_info"] = std::move(details);
        } else {
            json owner = account->getDriveOwner(driveId);
            if (!succeeded(owner))
                return reportMountingFailure(owner);
            mount["ms_team_info"] = std::move(owner);
        }
        break;
    }
    default:
        break;
    }

    mount["folderInfo"] = std::move(folder);
    mount["team_id"] = teamId;
    mount["vault_uuid"] = request.value("vault_uuid", std::string());

    json ignored;
    const json result = fetchSharedVault(ignored, mount, teamId,
                                         viaHub ? kDownloadViaHub : kDownloadFromCloudLink, automount);
    mount["success"] = result.at("success").get<bool>();
    return mount;
}

json TeamShareProcessor::fetchSharedVault(json& reply, const json& request, const std::string& teamId,
                                          int downloadKind, bool automount) {
    // Dumped and read again so that the copy lives in wiping memory.
    const json copy = JsonUtils::toPlainJson(JsonUtils::toSecureJson(request));
    const json syncInfo = SyncHelper::getRequiredSyncInfoFromData(copy, std::string(), teamId, std::string());
    if (isEmptyValue(syncInfo)) {
        reply = {{"success", false}};
        return reply;
    }
    json download = json::object();
    download["cloud_meta_info"] = copy;
    download["sync_info"] = syncInfo;
    download["team_id"] = teamId;
    download["vault_uuid"] = copy.is_object() ? copy.value("vault_uuid", std::string()) : std::string();
    download["is_automounting"] = automount;
    reply = RestoreController::instance().downloadVaultFile(downloadKind, download);
    return reply;
}

} // namespace Ovelin
