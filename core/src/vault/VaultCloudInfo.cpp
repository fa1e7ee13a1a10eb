// Cloud locations of team vaults: what a vault's registry record says about
// where the vault lives on a business cloud drive.
#include "audit/IdenticalPasswords.h"
#include "foundation/Config.h"
#include "url/Url.h"
#include "utils/FileUtils.h"
#include "utils/PlatformUtils.h"
#include "utils/StringUtils.h"
#include "vault/Vault.h"
#include "vault/VaultHelper.h"
#include "vault/VaultInfoStore.h"
#include "vault/VaultLog.h"
#include "vault/VaultTeamDirectory.h"

namespace Ovelin {

namespace {

constexpr int kMicrosoft365 = 15;
constexpr int kGoogleWorkspace = 16;

bool present(const nlohmann::json& value) {
    return !value.is_null() && !value.empty();
}

const nlohmann::json& objectOrEmpty(const nlohmann::json& parent, const char* key) {
    static const nlohmann::json kEmpty = nlohmann::json::object();
    if (!parent.is_object())
        return kEmpty;
    auto found = parent.find(key);
    return found == parent.end() || found->is_null() ? kEmpty : *found;
}

std::string text(const nlohmann::json& object, const char* key) {
    return object.value(key, std::string());
}

int number(const nlohmann::json& object, const char* key, int fallback) {
    return object.value(key, fallback);
}

} // namespace

nlohmann::json VaultHelper::prepareSecondaryVaultMeta(const nlohmann::json& request,
                                                      const std::string& vaultName) {
    static constexpr const char* kContext = "Ovelin::VaultHelper::prepareSecondaryVaultMeta";
    auto get = [&](const char* key) {
        return request.is_object() && request.contains(key) ? request[key] : nlohmann::json();
    };
    const nlohmann::json folderInfo = get("folderInfo");
    const nlohmann::json teamInfo = get("teamInfo");
    const nlohmann::json siteInfo = get("onedriveSiteInfo");
    const nlohmann::json teamsInfo = get("ms_team_info");
    if (!present(teamInfo)) {
        vaultDebug(kContext, "INVALID TEAM INFO FOR SECONDARY VAULT......");
        return nlohmann::json::object();
    }
    if (!present(folderInfo)) {
        vaultDebug(kContext, "INVALID FOLDER INFO FOR SECONDARY VAULT......");
        return nlohmann::json::object();
    }
    if (!teamInfo.is_object() || !teamInfo.contains("sync_type") || !teamInfo["sync_type"].is_number()) {
        vaultDebug(kContext, "INVALID TEAM INFO FOR SECONDARY VAULT......");
        return nlohmann::json::object();
    }
    const int syncType = teamInfo["sync_type"].get<int>();
    if ((syncType == 2 || syncType == 5) && !present(siteInfo)) {
        vaultDebug(kContext, "  INVALID ONEDRIVE SITE INFO FOR SECONDARY VAULT......");
        return nlohmann::json::object();
    }
    if ((syncType == 7 || syncType == 8) && !present(teamsInfo)) {
        vaultDebug(kContext, "  INVALID ONEDRIVE TEAM INFO FOR SECONDARY VAULT......");
        return nlohmann::json::object();
    }
    const std::string name = text(folderInfo, "name");
    const std::string folderName = StringUtils::endsWith(name, ".ovelin") ? name : vaultName + ".ovelin";
    nlohmann::json folder = folderInfo;
    folder["ovelin_folder_name"] = folderName;
    return {{"teamInfo", teamInfo},
            {"folderInfo", folder},
            {"onedriveSiteInfo", present(siteInfo) ? siteInfo : nlohmann::json()},
            {"ms_team_info", present(teamsInfo) ? teamsInfo : nlohmann::json()},
            {"path", text(folderInfo, "path")},
            {"vault_name", vaultName}};
}

std::string VaultHelper::getVaultSpace(int cloudId, int syncType) {
    if (cloudId != kMicrosoft365 && cloudId != kGoogleWorkspace)
        return {};
    const bool microsoft = cloudId == kMicrosoft365;
    switch (syncType) {
    case 0:
    case 1:
    case 4:
        return microsoft ? "one_drive" : "google_drive";
    case 7:
    case 8:
        return microsoft ? "teams" : "chats";
    case 2:
    case 5:
        return microsoft ? "sites" : "shared_drives";
    case 6:
        return "shared";
    default:
        return {};
    }
}

int VaultHelper::cloudKindForLocation(int cloudId, int syncType) {
    const std::string space = getVaultSpace(cloudId, syncType);
    if (space == "one_drive")
        return 3;
    if (space == "sites")
        return 4;
    if (space == "teams")
        return 5;
    if (space == "shared")
        return cloudId == kMicrosoft365 ? 6 : 10;
    if (space == "google_drive")
        return 7;
    if (space == "shared_drives")
        return 8;
    if (space == "chats")
        return 9;
    return 0;
}

int VaultHelper::locationKindForRecord(const SecondaryVault::Info& record) {
    const nlohmann::json& teamInfo = objectOrEmpty(record.meta_info, "teamInfo");
    return cloudKindForLocation(number(teamInfo, "cloud_id", 0), number(teamInfo, "sync_type", 0));
}

nlohmann::json VaultHelper::getDriveAndFolderIds(const nlohmann::json& meta, const std::string& syncUrl,
                                                 int cloudId) {
    const nlohmann::json failure = {{"success", false}};
    std::string path;
    try {
        Url url(syncUrl);
        path = url.path();
    } catch (const std::exception&) {
        path = syncUrl;
    }
    const std::size_t slash = path.rfind('/');
    const std::string folderId = slash == std::string::npos ? path : path.substr(slash + 1);
    const nlohmann::json& folderInfo = objectOrEmpty(meta, "folderInfo");
    const nlohmann::json& parent = objectOrEmpty(folderInfo, "parent_details");
    std::string driveId;
    std::size_t expected = 0;
    if (cloudId == kMicrosoft365) {
        if (!present(parent))
            return failure;
        driveId = parent.at("driveId").get<std::string>();
        expected = 34;
    } else if (cloudId == kGoogleWorkspace) {
        expected = 33;
        const nlohmann::json& site = objectOrEmpty(meta, "onedriveSiteInfo");
        if (!present(site))
            driveId = present(parent) ? text(parent, "id") : "empty_drive_id";
        else
            driveId = text(site, "id");
    } else {
        return failure;
    }
    if (folderId.empty() || folderId.size() != expected)
        return failure;
    return {{"folder_id", folderId}, {"drive_id", driveId}, {"success", true}};
}

nlohmann::json VaultHelper::getVaultLocationInfo(const nlohmann::json& meta) {
    const nlohmann::json& teamInfo = objectOrEmpty(meta, "teamInfo");
    const nlohmann::json& siteInfo = objectOrEmpty(meta, "onedriveSiteInfo");
    const nlohmann::json& folderInfo = objectOrEmpty(meta, "folderInfo");
    const nlohmann::json& teamsInfo = objectOrEmpty(meta, "ms_team_info");
    const int hub = meta.is_object() ? meta.value("is_mounted_through_hub", 0) : 0;
    const std::string folderPath = text(folderInfo, "path");
    const int cloud = number(teamInfo, "cloud_id", 1);
    if (cloud != kMicrosoft365 && cloud != kGoogleWorkspace)
        return nlohmann::json::object();
    const int syncType = number(teamInfo, "sync_type", -1);
    const std::string folderId = text(folderInfo, "id");
    const std::string folderName = text(folderInfo, "ovelin_folder_name");
    const std::string webUrl = text(folderInfo, "web_url");
    const std::string space = getVaultSpace(cloud, syncType);
    std::string spaceName;
    std::string driveId;
    std::string location;
    std::string path;
    bool hubGroup = false;
    if (cloud == kMicrosoft365) {
        location = "microsoft_365";
        const nlohmann::json& parent = objectOrEmpty(folderInfo, "parent_details");
        driveId = text(parent, "driveId");
        const std::string parentPath = text(parent, "path");
        std::string rel;
        std::string leaf;
        const std::size_t root = parentPath.find("/root:");
        if (root != std::string::npos) {
            rel = parentPath.substr(root + 6);
            leaf = text(folderInfo, "name");
        }
        const bool ends = StringUtils::endsWith(rel, ".ovelin");
        hubGroup = hub != 0 && (syncType == 7 || syncType == 8 || syncType == 2 || syncType == 5);
        if (syncType == 1 || syncType == 4) {
            path = "onedrive:/" + rel;
            if (!ends)
                path += "/" + leaf;
        } else if (syncType == 7 || syncType == 8) {
            spaceName = text(teamsInfo, "displayName");
            path = "teams://" + spaceName;
            const nlohmann::json& channel = objectOrEmpty(teamsInfo, "channel_info");
            const bool sharedChannel = text(channel, "membershipType") == "shared";
            if (sharedChannel)
                path += "/" + text(channel, "displayName");
            if (!ends) {
                const std::string name = text(folderInfo, "name");
                if (!(sharedChannel && rel.empty() && name == "root"))
                    path += rel + "/" + name;
            }
        } else if (syncType == 2 || syncType == 5) {
            spaceName = text(siteInfo, "displayName");
            path = "site://" + spaceName + rel;
            if (!ends)
                path += "/" + leaf;
        }
        if (!path.empty() && !StringUtils::endsWith(path, ".ovelin")) {
            if (path.back() != '/')
                path += "/";
            path += folderName;
        }
    } else {
        location = "googleworkspace";
        std::string root;
        if (syncType == 1 || syncType == 4) {
            root = PlatformUtils::translate("My Drive");
        } else if (syncType == 2 || syncType == 5) {
            root = PlatformUtils::translate("Shared drives");
            spaceName = text(siteInfo, "name");
        }
        if (!root.empty())
            path = root + "://" + (spaceName.empty() ? std::string() : spaceName + "/") + folderName;
    }
    return {{"path", hubGroup ? folderPath : path},
            {"web_url", webUrl},
            {"sync_type", syncType},
            {"folder_id", folderId},
            {"folder_name", folderName},
            {"drive_id", driveId},
            {"vault_space", space},
            {"vault_space_name", spaceName},
            {"is_hub_group_vault", hubGroup},
            {"cloud_id", cloud},
            {"cloud", location}};
}

nlohmann::json VaultHelper::getCloudVaultLocation(const nlohmann::json& meta) {
    nlohmann::json location = getVaultLocationInfo(meta);
    const nlohmann::json& folderInfo = objectOrEmpty(meta, "folderInfo");
    location["shared_by"] =
        folderInfo.contains("shared_by") ? folderInfo["shared_by"] : nlohmann::json::object();
    location["success"] = true;
    return location;
}

nlohmann::json VaultHelper::getCloudVaultInfo(const SecondaryVault::Info& record,
                                              const std::string& vaultFolder) {
    static constexpr const char* kContext = "Ovelin::VaultHelper::getCloudVaultInfo";
    const nlohmann::json failure = {{"success", false}};
    const nlohmann::json meta = record.meta_info;
    vaultDebug(kContext, "Vault Meta Info......",
               meta.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    vaultDebug(kContext, "Vault Sync URL......", record.sync_url);
    if (!present(meta) || !present(objectOrEmpty(meta, "folderInfo")) ||
        !present(objectOrEmpty(meta, "teamInfo")))
        return failure;
    const nlohmann::json& teamInfo = meta["teamInfo"];
    const int syncType = number(teamInfo, "sync_type", 0);
    const int cloud = number(teamInfo, "cloud_id", 0);
    if (cloud != kMicrosoft365 && cloud != kGoogleWorkspace)
        return failure;
    const nlohmann::json ids = getDriveAndFolderIds(meta, record.sync_url, cloud);
    if (!ids.value("success", false))
        return failure;
    const nlohmann::json& folderInfo = meta["folderInfo"];
    const nlohmann::json& siteInfo = objectOrEmpty(meta, "onedriveSiteInfo");
    const nlohmann::json& teamsInfo = objectOrEmpty(meta, "ms_team_info");
    const nlohmann::json& channel = objectOrEmpty(teamsInfo, "channel_info");
    if (!VaultHelper::isSafeVaultUuid(record.vault_uuid) && vaultFolder.empty())
        return failure;
    const std::string folder = vaultFolder.empty()
                                   ? Config::instance().getVaultFolder(record.vault_uuid, record.team_id)
                                   : vaultFolder;
    const nlohmann::json vaultMeta = FileUtils::readJSONFromFilePath(folder + "vault.json");
    const nlohmann::json location = getVaultLocationInfo(meta);
    nlohmann::json info = {
        {"name", vaultMeta.value("vault_name", std::string())},
        {"folder_id", ids["folder_id"]},
        {"drive_id", ids["drive_id"]},
        {"folder_name", text(folderInfo, "ovelin_folder_name")},
        {"site_id", text(siteInfo, "id")},
        {"ms_team_id", text(teamsInfo, "id")},
        {"channel_id", text(channel, "id")},
        {"channel_type", text(channel, "membershipType")},
        {"web_url", location.value("web_url", std::string())},
        {"path", location.value("path", std::string())},
        {"vault_space", getVaultSpace(cloud, syncType)},
        {"sync_type", syncType},
        {"cloud_id", cloud},
        {"creator_email", vaultMeta.value("creator_email", std::string())},
        {"pbkdf2_iteration_count", vaultMeta.value("kdf_iter", VaultIds::kCurrentKdfIterations)}};
    nlohmann::json reply = {{"cloud_vault_info", info}, {"success", true}};
    vaultDebug(kContext,
               "Vault Cloud Info:", reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return reply;
}

VaultCreatorInfo VaultHelper::getVaultCreatorInfo(const nlohmann::json& request,
                                                  const nlohmann::json& userInfo,
                                                  const std::string& creatorTeamUserId) {
    static constexpr const char* kContext = "Ovelin::VaultHelper::getVaultCreatorInfo";
    const std::string slug = request.value("team_company_slug", std::string());
    const nlohmann::json& fromRequest = objectOrEmpty(objectOrEmpty(request, "sync_info"), "user_info");
    if (!text(fromRequest, "email").empty() && !text(fromRequest, "username").empty()) {
        vaultDebug(kContext, "creator from the request's sync information");
        return {text(fromRequest, "email"), text(fromRequest, "username"), slug, creatorTeamUserId};
    }
    if (present(userInfo) && !text(userInfo, "email").empty() && !text(userInfo, "username").empty()) {
        vaultDebug(kContext, "creator from the account's user information");
        return {text(userInfo, "email"), text(userInfo, "username"), slug, creatorTeamUserId};
    }
    vaultDebug(kContext, "creator from the vault meta of the request");
    const nlohmann::json& vaultMeta = objectOrEmpty(request, "vault_meta_json");
    return {text(vaultMeta, "creator_email"), text(vaultMeta, "creator_name"), slug,
            text(vaultMeta, "c_tuid")};
}

nlohmann::json VaultHelper::readVaultJson(const std::string& vaultUuid, const std::string& teamId,
                                          const std::string& folder) {
    std::string path = folder;
    if (path.empty()) {
        if (!isSafeVaultUuid(vaultUuid))
            return nlohmann::json::object();
        path = Config::instance().getVaultFolder(vaultUuid, teamId);
    }
    if (!path.empty() && path.back() != '/')
        path += "/";
    const nlohmann::json meta = FileUtils::readJSONFromFilePath(path + "vault.json");
    if (!meta.is_object() || meta.empty())
        return nlohmann::json::object();
    return {{"last_password_changed_by", meta.value("last_password_changed_by", std::string())},
            {"last_password_changed_time", meta.value("last_password_changed_time", std::uint64_t{0})},
            {"last_password_changing_device", meta.value("last_password_changing_device", std::string())},
            {"kdf_iter", meta.value("kdf_iter", VaultIds::kCurrentKdfIterations)}};
}

std::optional<PasswordStrength::Result> VaultHelper::getVaultPasswordStrength(const std::string& vaultUuid,
                                                                              const std::string& teamId) {
    std::shared_ptr<Vault> primary = VaultTeamDirectory::primaryVault(teamId);
    if (!primary || !primary->isOpen() || primary->vaultInfoStore() == nullptr)
        return std::nullopt;
    // Wiped when it goes out of scope.
    std::unique_ptr<secure_string> password = primary->vaultInfoStore()->getMPForVault(vaultUuid, false);
    if (!password)
        return std::nullopt;
    return PasswordStrength::evaluate(password.get(), {}, teamId, true);
}

std::pair<float, std::int32_t>
VaultHelper::getVaultsSecuritySummary(const std::vector<std::shared_ptr<Vault>>& vaults) {
    if (vaults.empty())
        return {0.0f, 0};
    std::int32_t scores = 0;
    std::int32_t identical = 0;
    for (const auto& vault : vaults) {
        if (!vault)
            continue;
        if (auto strength = getVaultPasswordStrength(vault->getUuid(), vault->getTeamId()))
            scores += strength->score;
        identical += vaultIdenticalPasswordCount(vault);
    }
    return {static_cast<float>(scores) / static_cast<float>(vaults.size()), identical};
}

} // namespace Ovelin
