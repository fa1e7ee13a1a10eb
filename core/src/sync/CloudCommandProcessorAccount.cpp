// Connecting a vault to a cloud account: sign-in address, account checks,
// enabling sync and refreshing a connected vault's credentials.
#include "sync/CloudCommandProcessor.h"

#include "commands/NotificationManager.h"
#include "commands/TeamManager.h"
#include "commands/entities/CloudCredentials.h"
#include "events/AnalyticsManager.h"
#include "foundation/CommandException.h"
#include "hub/CloudIntegrator.h"
#include "hub/HubSharingServices.h"
#include "security/AccountStatus.h"
#include "security/JsonUtils.h"
#include "security/SecureSettings.h"
#include "sync/CloudCommandProcessorSupport.h"
#include "sync/SyncController.h"
#include "sync/SyncHelper.h"
#include "sync/SyncWorker.h"
#include "sync/adaptor/NextCloudAdaptor.h"
#include "sync/adaptor/RemoteIds.h"
#include "sync/adaptor/SyncUtils.h"
#include "sync/cloud/SyncInfoHandler.h"
#include "utils/StringUtils.h"
#include "vault/Vault.h"

#include <optional>
#include <regex>
#include <set>
#include <vector>

namespace Ovelin {

using namespace CloudCommandSupport;

namespace {

constexpr const char* kEnableContext = "Ovelin::CloudCommandProcessor::enableSyncForVault";
constexpr const char* kSyncEnabledKey = "sync_enabled";

bool isBusinessCloud(int remoteID) {
    return remoteID == RemoteID::OneDriveTeam || remoteID == RemoteID::GoogleDriveTeam;
}

// The vault already synchronised with the account, folder or server that the
// information names; none for empty information.
std::optional<nlohmann::json> otherVaultFor(const nlohmann::json& info, int remoteID) {
    std::optional<nlohmann::json> other = SyncHelper::findVaultSyncedWithAccount(info, remoteID);
    if (!other || !other->is_object() || other->empty())
        return std::nullopt;
    return other;
}

// One account serves one vault: the reply names the vault that already uses it.
nlohmann::json accountAlreadyUsed(nlohmann::json other, const nlohmann::json& account, int remoteID) {
    other["success"] = false;
    other["email"] = lenientText(lenientObject(account, "user_info"), "email");
    other["cloud_id"] = remoteID;
    other["error_code"] = -984;
    return other;
}

void logStorageConnected(int remoteID) {
    AnalyticsManager::instance().logStorageEvent("storage_connected", remoteID);
}

nlohmann::json accountRecordFor(const nlohmann::json& request) {
    nlohmann::json account = JsonUtils::toPlainJson(SyncUtils::getUserInformationForRemoteID(request));
    return account.is_object() ? account : nlohmann::json::object();
}

bool resultOf(const nlohmann::json& account) {
    const auto found = account.find("result");
    return found != account.end() && found->is_boolean() && found->get<bool>();
}

std::vector<std::string> scopeList(const nlohmann::json& scopes) {
    if (!scopes.is_array())
        throw std::invalid_argument("'required_scopes' must be an array");
    return scopes.get<std::vector<std::string>>();
}

bool storeVaultUserInfo(const nlohmann::json& info, const std::string& vaultUuid, const std::string& teamId) {
    return SyncInfoHandler::setVaultUserInfo(JsonUtils::toSecureJson(info), vaultUuid, teamId);
}

bool isEmailAddress(const std::string& text) {
    static const std::regex pattern(R"(^[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,}$)");
    return std::regex_match(text, pattern);
}

bool hasBusinessTeamAccount() {
    if (!SecureSettings::instance().isOpen())
        return false;
    const std::string teamId = HubSharingServices::firstBusinessTeamId();
    return !teamId.empty() && teamId != "local";
}

} // namespace

// ---------------------------------------------------------------------------
// sign-in

nlohmann::json CloudCommandProcessor::processGetAuthUrl(const nlohmann::json& data) {
    if (!data.is_object() && !data.is_null())
        throw std::invalid_argument("the command data is not an object");
    nlohmann::json request = data.is_null() ? nlohmann::json::object() : data;
    request["policy_data"] = {{"is_cloud_scope_enabled", AccountStatus::hasCloudScopes()},
                              {"cloud_scopes", AccountStatus::cloudScopes()},
                              {"is_vault_location_enabled", AccountStatus::hasAllowedVaultLocation()},
                              {"allowed_vault_location", AccountStatus::allowedVaultLocation()}};

    // Each scope once, in byte order.
    std::set<std::string> scopes;
    const nlohmann::json addon = AccountStatus::addonScopes();
    if (addon.is_array())
        for (const auto& scope : addon)
            if (scope.is_string())
                scopes.insert(scope.get<std::string>());
    for (const std::string& scope :
         scopeList(member<nlohmann::json>(data, "required_scopes", nlohmann::json::array())))
        scopes.insert(scope);
    request["additional_scopes"] = std::vector<std::string>(scopes.begin(), scopes.end());

    // The hosted-domain hint of the sign-in page.
    const std::string email = AccountStatus::email();
    const auto at = email.rfind('@');
    if (at != std::string::npos)
        request["hd"] = email.substr(at + 1);
    request["show_hosted_domain"] = !hasBusinessTeamAccount();

    nlohmann::json reply = SyncUtils::getAuthUrlForRemoteID(request);
    return reply.is_object() ? reply : nlohmann::json{{"success", false}};
}

nlohmann::json CloudCommandProcessor::processGetUserInfo(const nlohmann::json& data) {
    const bool reauthenticate = member<bool>(data, "reauthenticate", false);
    const std::vector<std::string> scopes =
        scopeList(member<nlohmann::json>(data, "required_scopes", nlohmann::json::array()));
    const int remoteID = member<int>(data, "cloud_id", 0);
    nlohmann::json account = accountRecordFor(data.is_null() ? nlohmann::json::object() : data);

    if (!resultOf(account)) {
        if (isBusinessCloud(remoteID))
            AnalyticsManager::instance().logAnalyticsEventNow("cloud_connect_failed",
                                                              nlohmann::json::object());
        return account;
    }
    if (reauthenticate) {
        if (!scopes.empty())
            CloudIntegrator::instance().updateAddonScopes(scopes);
        return account;
    }
    if (auto other = otherVaultFor(account, remoteID))
        return accountAlreadyUsed(std::move(*other), account, remoteID);
    logStorageConnected(remoteID);
    return account;
}

nlohmann::json CloudCommandProcessor::processValidateUserInfo(const nlohmann::json& data) {
    const int remoteID = member<int>(data, "cloud_id", 0);
    nlohmann::json info = object(data, "sync_info");
    // Throws the organisation's domain refusal for business accounts.
    SyncUtils::validateBusinessCloudAccount(JsonUtils::toSecureJson(info), remoteID);
    if (member<bool>(info, "reauthenticate", false)) {
        info["success"] = true;
        return info;
    }
    if (auto other = otherVaultFor(info, remoteID))
        return accountAlreadyUsed(std::move(*other), info, remoteID);
    logStorageConnected(remoteID);
    info["success"] = true;
    return info;
}

nlohmann::json CloudCommandProcessor::processGetBusinessUserInfo(const nlohmann::json& data) {
    const int remoteID = member<int>(data, "cloud_id", 0);
    if (!isBusinessCloud(remoteID))
        return {{"success", false}};
    nlohmann::json account = accountRecordFor(data);
    if (!resultOf(account))
        return account;
    if (auto other = otherVaultFor(account, remoteID))
        return accountAlreadyUsed(std::move(*other), account, remoteID);
    const std::string token = account.at("auth_info").at("access_token").get<std::string>();
    const std::optional<nlohmann::json> organisation = SyncUtils::getOrganisationDetails("Bearer " + token);
    if (!organisation)
        return SyncHelper::errorResponse("Organization details not found for the account.", -1);
    account["user_org_details"] = *organisation;
    return account;
}

nlohmann::json CloudCommandProcessor::processPollAuthDetails(const nlohmann::json& data) {
    // For Nextcloud this blocks until the login flow ends or is stopped.
    nlohmann::json account = accountRecordFor(data.is_null() ? nlohmann::json::object() : data);
    if (resultOf(account))
        logStorageConnected(member<int>(data, "cloud_id", 0));
    account["success"] = true;
    return account;
}

nlohmann::json CloudCommandProcessor::processStopPolling() {
    NextCloudAdaptor::stopPolling();
    return {{"success", true}};
}

nlohmann::json CloudCommandProcessor::getPrimaryLocalVaultEmail() {
    if (!TeamManager::instance().getVault("primary", "local"))
        return SyncHelper::errorResponse("Local primary vault not found", -1);
    const nlohmann::json none = {{"email", ""}, {"success", true}};
    if (SecureSettings::instance().getIntValueForKey(kSyncEnabledKey, 0, "primary", "local") == 0)
        return none;
    const nlohmann::json info =
        JsonUtils::toPlainJson(CloudCredentials::getVaultUserInfo("primary", "local"));
    const nlohmann::json user = lenientObject(info, "user_info");
    // A Nextcloud account is known by its user name, which may be an address.
    const std::string email = lenientInt(info, "cloud_id", -1) == RemoteID::NextCloud
                                  ? lenientText(user, "username")
                                  : lenientText(user, "email");
    return isEmailAddress(email) ? nlohmann::json{{"email", email}, {"success", true}} : none;
}

// ---------------------------------------------------------------------------
// enabling sync

nlohmann::json CloudCommandProcessor::processEnableSync(const VaultKey& key, const nlohmann::json& data) {
    const auto& [vaultUuid, teamId] = key;
    const nlohmann::json info = object(data, "sync_info");

    // Signing in again must not switch the vault to another account.
    if (member<bool>(data, "reauthenticate", false)) {
        const nlohmann::json stored = JsonUtils::toPlainJson(CloudCredentials::getVaultUserInfo(
            teamId == "local" ? vaultUuid : std::string("team-primary"), teamId));
        const nlohmann::json storedUser = lenientObject(stored, "user_info");
        const nlohmann::json newUser = lenientObject(info, "user_info");
        const std::string storedId = lenientText(storedUser, "user_id");
        if (!storedId.empty() && !StringUtils::equalsIgnoreCase(storedId, lenientText(newUser, "user_id")))
            throw CommandException("Reauthentication email mismatched for business cloud.", -961,
                                   nlohmann::json{{"connected_email", lenientText(storedUser, "email")},
                                                  {"authenticated_email", lenientText(newUser, "email")}});
    }

    auto vault = TeamManager::instance().getVault(vaultUuid, teamId);
    if (!vault)
        return SyncHelper::errorResponse("Vault not found for given uuid.", -1);
    const int remoteID = member<int>(data, "cloud_id", 0);
    if (remoteID == 0)
        return SyncHelper::errorResponse("Remote id not found in data.", -1);
    if (remoteID == RemoteID::ICloudDrive)
        return SyncHelper::errorResponse("UNSUPPORTED_CLOUD", -980);

    const std::optional<nlohmann::json> other = otherVaultFor(info, remoteID);
    const std::string otherUuid = other ? lenientText(*other, "vault_uuid") : std::string();
    const std::string otherTeam = other ? lenientText(*other, "team_id") : std::string();
    SyncController& controller = SyncController::instance();

    // Fresh credentials for the account the vault already syncs with.
    if (isReauthCapableRemoteID(remoteID) &&
        (otherUuid == vaultUuid || otherUuid.empty() || otherTeam == teamId) &&
        controller.hasSyncWorker(key)) {
        bool ok = controller.refreshSyncInfo(info, key);
        if (ok)
            ok = storeVaultUserInfo(
                info, vault->getKind() == VaultKind::TeamSecondary ? "team-primary" : vaultUuid, teamId);
        return {{"success", ok}};
    }

    if (!otherUuid.empty() ||
        SecureSettings::instance().getIntValueForKey(kSyncEnabledKey, 0, vaultUuid, "local") >= 2) {
        nlohmann::json reply = other ? *other : nlohmann::json::object();
        reply["error_code"] = otherUuid.empty() ? -967 : -984;
        reply["cloud_id"] = remoteID;
        reply["success"] = false;
        return reply;
    }

    // The first round uploads the whole vault.
    vault->setDirty(SyncWorker::kAllTablesDirty, false);
    enableSyncForVault(vault->getUuid(), vault->getTeamId(), vault->getName(), info);
    if (member<bool>(data, "sync_force_upload", false))
        controller.resumeSyncFromCopyLocalToCloud(key);
    const nlohmann::json connected = {{"vault_uuid", vaultUuid}, {"team_id", teamId}, {"cloud_id", remoteID}};
    NotificationManager::instance().notify("sync_connected", "sync", connected.dump(), vaultUuid, teamId);
    return {{"success", true}};
}

void CloudCommandProcessor::enableSyncForVault(const std::string& vaultUuid, const std::string& teamId,
                                               const std::string& vaultName, const nlohmann::json& syncInfo) {
    const int remoteID = lenientInt(syncInfo, "cloud_id", 0);
    if (remoteID == 0) {
        logDebug(kEnableContext, "no cloud in the sync information of " + vaultUuid + " : " + teamId);
        return;
    }
    const VaultKey key{vaultUuid, teamId};
    SyncController& controller = SyncController::instance();
    controller.replaceWorker(key, vaultName, syncInfo);
    // Information no adaptor can be built from (a retired cloud, missing
    // credentials) must not leave the vault recorded as synchronised.
    if (!controller.hasSyncWorker(key))
        throw CommandException("Sync could not be started for this vault.", -956);
    controller.scheduleSyncForVault(key, 1);
    bool ok = SecureSettings::instance().setIntValueForKey(kSyncEnabledKey, remoteID, vaultUuid, teamId);
    if (isLocalOrTeamPrimary(vaultUuid, teamId))
        ok = ok && storeVaultUserInfo(syncInfo, vaultUuid, teamId);
    if (ok) {
        logStorageConnected(remoteID);
        return;
    }
    controller.removeSyncWorker(key);
    throw CommandException("Error while writing sync info in the secure settings.", -956);
}

nlohmann::json CloudCommandProcessor::processUpdateSyncUserInfo(const VaultKey& key,
                                                                const nlohmann::json& data) {
    const auto& [vaultUuid, teamId] = key;
    const nlohmann::json info = object(data, "sync_info");
    const int remoteID = member<int>(info, "cloud_id", 0);
    if (remoteID == 0)
        return SyncHelper::errorResponse("Remote id not found in data", -1);
    if (!otherVaultFor(info, remoteID))
        return SyncHelper::errorResponse("Sync is not enabled for this vault", -1);

    nlohmann::json account = accountRecordFor(info);
    const bool ok = resultOf(account);
    const int code = lenientInt(account, "error_code", -1);
    // A Wi-Fi sync server that refuses this device still gets the new
    // information stored; the reply reports the refusal.
    const bool refused = remoteID == RemoteID::WlanClient && code == 401;
    if (!ok && !refused)
        return SyncHelper::errorResponse("Cannot connect to server", code);
    if (refused)
        account["sync_error_code_new"] = lenientInt(account, "sync_error_code_new", 0);
    account["success"] = false;
    account["vault_uuid"] = vaultUuid;
    if (isLocalOrTeamPrimary(vaultUuid, teamId) && storeVaultUserInfo(info, vaultUuid, teamId)) {
        SyncController::instance().refreshSyncInfo(info, key);
        account["success"] = !refused;
    }
    return account;
}

} // namespace Ovelin
