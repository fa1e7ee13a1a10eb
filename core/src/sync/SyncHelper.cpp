#include "sync/SyncHelper.h"

#include "commands/TeamManager.h"
#include "commands/entities/CloudCredentials.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "security/JsonUtils.h"
#include "security/SecureSettings.h"
#include "sync/adaptor/RemoteIds.h"
#include "utils/StringUtils.h"
#include "vault/Vault.h"

#include <cstdint>
#include <set>

namespace Ovelin {

namespace {

constexpr const char* kInfoContext = "Ovelin::SyncHelper::getRequiredSyncInfoFromData";

void logDebug(const char* context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

bool isEmptyRecord(const nlohmann::json& value) {
    return value.is_null() || ((value.is_object() || value.is_array()) && value.empty());
}

std::string textOf(const nlohmann::json& object, const char* key) {
    if (!object.is_object())
        return std::string();
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The account fields by which a stored vault is matched to sync information.
struct AccountKeys {
    std::string url, server, userId, email, principal, container;

    explicit AccountKeys(const nlohmann::json& info) {
        url = textOf(info, "auth_result_url");
        server = textOf(info, "wifisync_server_uuid");
        const nlohmann::json user =
            info.is_object() ? info.value("user_info", nlohmann::json::object()) : nlohmann::json::object();
        userId = textOf(user, "user_id");
        email = textOf(user, "email");
        principal = textOf(user, "principal_name");
        const nlohmann::json auth =
            info.is_object() ? info.value("auth_info", nlohmann::json::object()) : nlohmann::json::object();
        container = textOf(auth, "cloud_container");
    }
};

bool matches(const std::string& wanted, const std::string& stored) {
    return !wanted.empty() && wanted == stored;
}

} // namespace

int SyncHelper::composeErrorCode(int remoteID, int stage, int code) {
    // Unsigned arithmetic wraps instead of overflowing; the result is read as
    // the same 32-bit pattern.
    auto wrap = [](std::int64_t value) { return static_cast<std::uint32_t>(value); };
    std::uint32_t number = (wrap(remoteID) * 100u + wrap(stage)) * 1000u;
    number += code >= 0 ? wrap(code) : wrap(-static_cast<std::int64_t>(code));
    return static_cast<int>(number);
}

std::pair<int, int> SyncHelper::decomposeErrorCode(int number) {
    return {number / 100000, number % 1000};
}

bool SyncHelper::isBusinessCloud(const int& remoteID) {
    return remoteID == RemoteID::OneDriveTeam || remoteID == RemoteID::GoogleDriveTeam;
}

nlohmann::json SyncHelper::errorResponse(const std::string& message, int code) {
    return {{"error", message}, {"error_code", code}, {"success", false}};
}

nlohmann::json SyncHelper::getSharedVaultInfo(const nlohmann::json& data, int syncType,
                                              const std::string& vaultName) {
    const nlohmann::json& folder = data.at("folderInfo");
    if (!folder.is_object())
        throw nlohmann::json::type_error::create(305, "folderInfo is not an object", &folder);
    // A folder without a name takes the vault's name alone.
    std::string name = folder.contains("name") ? folder["name"].get<std::string>() : std::string();
    if (StringUtils::endsWith(name, ".ovelin", false))
        name.erase(name.size() - 7);
    const nlohmann::json parent = folder.value("parent_details", nlohmann::json::object());
    nlohmann::json result;
    result["driveId"] = textOf(parent, "driveId");
    result["parent_folder_id"] = textOf(parent, "id");
    result["shared_folder_id"] = textOf(folder, "id");
    result["sync_type"] = syncType;
    result["vault_name"] = vaultName.empty() ? name : vaultName;
    result["ovelin_folder_name"] = textOf(folder, "ovelin_folder_name");
    result["web_url"] = textOf(folder, "web_url");
    const nlohmann::json site = data.value("onedriveSiteInfo", nlohmann::json());
    if (!isEmptyRecord(site)) {
        result["vault_space_id"] = textOf(site, "id");
        result["vault_space_name"] = textOf(site, "displayName");
    }
    const nlohmann::json team = data.value("ms_team_info", nlohmann::json());
    if (!isEmptyRecord(team)) {
        result["vault_space_id"] = textOf(team, "id");
        result["vault_space_name"] = textOf(team, "displayName");
        if (team.is_object() && team.contains("channel_info")) {
            result["channel_id"] = textOf(team["channel_info"], "id");
            result["channel_name"] = textOf(team["channel_info"], "displayName");
        }
    }
    return result;
}

nlohmann::json SyncHelper::getRequiredSyncInfoFromData(const nlohmann::json& data,
                                                       const std::string& vaultName,
                                                       const std::string& teamId,
                                                       const std::string& syncUrl) {
    const nlohmann::json info =
        data.is_object() ? data.value("sync_info", nlohmann::json()) : nlohmann::json();
    if (!isEmptyRecord(info)) {
        logDebug(kInfoContext, "SYNC INFO FOUND IN DATA........");
        return info;
    }
    const nlohmann::json folder =
        data.is_object() ? data.value("folderInfo", nlohmann::json()) : nlohmann::json();
    const nlohmann::json team =
        data.is_object() ? data.value("teamInfo", nlohmann::json()) : nlohmann::json();
    if (isEmptyRecord(folder) || isEmptyRecord(team)) {
        logDebug(kInfoContext, "CAN'T ENABLE SYNC FOR TEAM VAULT......");
        return nlohmann::json::object();
    }
    const nlohmann::json stored =
        JsonUtils::toPlainJson(CloudCredentials::getVaultUserInfo(VaultIds::kTeamPrimary, teamId));
    if (isEmptyRecord(stored)) {
        logDebug(kInfoContext, "TEAMS MAIN VAULT SYNC IN NOT CONFIGURED....");
        return nlohmann::json::object();
    }
    const int cloud = team.value("cloud_id", 0);
    const int primaryCloud = stored.is_object() ? stored.value("cloud_id", 0) : 0;
    if (cloud == 0 || cloud != primaryCloud) {
        logDebug(kInfoContext, "REMOTE ID NOT MATCHING....");
        return nlohmann::json::object();
    }
    nlohmann::json result;
    result["cloud_id"] = cloud;
    result["shared_vault_info"] = getSharedVaultInfo(data, team.value("sync_type", 0), vaultName);
    result["user_info"] = stored.value("user_info", nlohmann::json());
    result["auth_info"] = {{"url", syncUrl}};
    return result;
}

std::optional<nlohmann::json> SyncHelper::findVaultSyncedWithAccount(const nlohmann::json& syncInfo,
                                                                     const int& remoteID) {
    if (isEmptyRecord(syncInfo))
        return nlohmann::json();
    const AccountKeys wanted(syncInfo);
    static const std::set<std::pair<int, int>> kRelated = {{9, 13},  {13, 9}, {12, 15},
                                                           {15, 12}, {4, 16}, {16, 4}};
    for (const auto& vault : TeamManager::instance().getAllVaults()) {
        if (!vault || vault->getKind() == VaultKind::TeamSecondary)
            continue;
        const std::string& uuid = vault->getUuid();
        const std::string& teamId = vault->getTeamId();
        const int enabled = SecureSettings::instance().getIntValueForKey("sync_enabled", 0, uuid, teamId);
        if (enabled < 2 || enabled > 16)
            continue;
        if (enabled != remoteID && kRelated.count({enabled, remoteID}) == 0)
            continue;
        const AccountKeys stored(JsonUtils::toPlainJson(CloudCredentials::getVaultUserInfo(uuid, teamId)));
        const bool userIdCloud = enabled == 9 || enabled == 13 || enabled == 14;
        const bool found =
            matches(wanted.url, stored.url) ||
            (matches(wanted.userId, stored.userId) && matches(wanted.container, stored.container)) ||
            (matches(wanted.server, stored.server) && matches(wanted.email, stored.email)) ||
            (matches(wanted.userId, stored.userId) && userIdCloud) ||
            ((matches(wanted.email, stored.email) || matches(wanted.principal, stored.principal)) &&
             !userIdCloud);
        if (found)
            return nlohmann::json{
                {"vault_name", vault->getName()}, {"vault_uuid", uuid}, {"team_id", teamId}};
    }
    return std::nullopt;
}

} // namespace Ovelin
