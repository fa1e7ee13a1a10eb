#include "hub/CloudVaultData.h"

#include "commands/entities/CloudCredentials.h"
#include "foundation/Config.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "hub/HubSharingServices.h"
#include "security/JsonUtils.h"
#include "utils/FileUtils.h"

namespace Ovelin {

namespace {

using json = nlohmann::json;

std::string textOf(const json& object, const char* key, const char* fallback = "") {
    if (!object.is_object())
        return fallback;
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string(fallback);
}

bool isEmpty(const json& value) {
    return value.is_null() || ((value.is_object() || value.is_array()) && value.empty());
}

// The vault's metadata file, else the meta the cloud information carries.
json vaultMeta(const std::string& vaultUuid, const std::string& teamId, const json& cloudInfo) {
    const std::string folder = Config::instance().getVaultFolder(vaultUuid, teamId);
    json meta = folder.empty() ? json() : FileUtils::readJSONFromFilePath(folder + "vault.json");
    if (isEmpty(meta) && cloudInfo.is_object())
        meta = cloudInfo.value("vault_meta_json", json::object());
    return meta.is_object() ? meta : json::object();
}

} // namespace

json CloudVaultData::createVaultDataObject(const std::string& vaultUuid, const std::string& teamId,
                                           const json& cloudInfo) {
    json object = {{"team_id", teamId}, {"vault_id", vaultUuid}};
    const json id = cloudInfo.is_object() ? cloudInfo.value("cloud_id", json(0)) : json(0);
    const int cloudId = id.is_number_integer() ? id.get<int>() : 0;
    json location = {{"path", textOf(cloudInfo, "path")},
                     {"url", textOf(cloudInfo, "web_url")},
                     {"folder_id", textOf(cloudInfo, "folder_id")},
                     {"folder_name", textOf(cloudInfo, "folder_name")}};
    if (cloudId == 15) {
        object["cloud"] = "microsoft_365";
        for (const char* key : {"drive_id", "site_id", "ms_team_id", "channel_id"})
            location[key] = textOf(cloudInfo, key);
        location["vault_space"] = textOf(cloudInfo, "vault_space", "one_drive");
    } else if (cloudId == 16) {
        object["cloud"] = "googleworkspace";
        location["drive_id"] = "";
        location["shared_drive_id"] = textOf(cloudInfo, "drive_id");
        location["vault_space"] = textOf(cloudInfo, "vault_space", "google_drive");
    }
    const json meta = vaultMeta(vaultUuid, teamId, cloudInfo);
    object["location"] = location;
    object["private"] = vaultUuid == "team-primary";
    object["name"] = textOf(meta, "vault_name");
    object["creator_email"] = textOf(meta, "creator_email");
    object["c_tuid"] = textOf(meta, "c_tuid");
    const json iterations = meta.value("kdf_iter", json(320000));
    object["pbkdf2_iteration_count"] =
        iterations.is_number_integer() ? iterations.get<std::int64_t>() : 320000;
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, "Ovelin::IAuxAPIWorker::createVaultDataObject").append(object.dump());
    return object;
}

json CloudVaultData::cloudVaultDataObject(const std::string& teamId, const std::string& vaultUuid) {
    // The user's own vaults are not shared through the hub.
    if (teamId == "local")
        return nullptr;
    json info;
    if (vaultUuid == "team-primary") {
        info = JsonUtils::toPlainJson(CloudCredentials::getVaultUserInfo(vaultUuid, teamId));
    } else {
        const auto hook = HubSharingServices::hooks().cloudVaultInfo;
        const json answer = hook ? hook(vaultUuid, teamId) : json();
        if (!answer.is_object() || !answer.contains("cloud_vault_info"))
            return nullptr;
        info = answer.at("cloud_vault_info");
    }
    if (isEmpty(info))
        return nullptr;
    return createVaultDataObject(vaultUuid, teamId, info);
}

} // namespace Ovelin
