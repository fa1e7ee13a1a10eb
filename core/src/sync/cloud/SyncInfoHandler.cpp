#include "sync/cloud/SyncInfoHandler.h"

#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "foundation/RuntimeError.h"
#include "security/SecureSettings.h"

namespace Ovelin {

namespace {

constexpr const char* kTeamPrimaryVault = "team-primary";
constexpr const char* kLocalTeam = "local";

bool isUnstoredPair(const std::string& vaultUuid, const std::string& teamId) {
    return vaultUuid == kTeamPrimaryVault && teamId == kLocalTeam;
}

std::string textOf(const secure_json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end())
        return {};
    const secure_string& text = found->get_ref<const secure_string&>();
    return std::string(text.data(), text.size());
}

secure_json textOr(const secure_json& source, const char* key) {
    auto found = source.is_object() ? source.find(key) : source.end();
    if (found == source.end() || found->is_null())
        return secure_json(secure_string());
    return secure_json(found->get<secure_string>());
}

secure_json parseStored(const secure_string& text) {
    return secure_json::parse(text.begin(), text.end());
}

} // namespace

secure_json SyncInfoHandler::getVaultUserInfo(const std::string& vaultUuid, const std::string& teamId) {
    const secure_string text =
        SecureSettings::instance().getSecureValueForKey(kUserInfoKey, "{}", vaultUuid, teamId);
    return parseStored(text);
}

bool SyncInfoHandler::setVaultUserInfo(const secure_json& userInfo, const std::string& vaultUuid,
                                       const std::string& teamId) {
    if (isUnstoredPair(vaultUuid, teamId))
        return true;
    const secure_string text = userInfo.dump();
    return SecureSettings::instance().setSecureValueForKey(kUserInfoKey, text, vaultUuid, teamId);
}

bool SyncInfoHandler::removeVaultUserInfo(const std::string& vaultUuid, const std::string& teamId) {
    return SecureSettings::instance().removeValueForKey(kUserInfoKey, vaultUuid, teamId);
}

AuthID SyncInfoHandler::authIDFromUserInfo(const secure_json& userInfo) {
    const int remoteID = userInfo.value("cloud_id", 0);
    if (remoteID == 0)
        throw RuntimeError("Remote ID is not valid.", -1);
    const secure_json info = userInfo.value("user_info", secure_json::object());
    if (!info.is_object())
        (void)info.at("email"); // the library's type error for a user_info of another kind
    std::string account;
    std::string url;
    if (!info.empty()) {
        account = textOf(info, "email");
        url = textOf(info, "url");
    }
    if (account.empty())
        account = textOf(info, "username");
    if (account.empty())
        account = textOf(info, "name");
    if (remoteID == 3 || remoteID == 9 || remoteID == 14)
        account = textOf(info, "user_id");
    return AuthID(std::move(account), remoteID, std::move(url));
}

std::tuple<secure_json, std::string, std::string> SyncInfoHandler::findUserInfoForAuthID(const AuthID& id) {
    using Row = std::tuple<std::string, std::string, secure_string>;
    const auto rows = SecureSettings::instance().database().read<Row>(
        "SELECT team_id, vault_uuid, value FROM preferences WHERE key = 'userinfo'");
    for (const auto& [teamId, vaultUuid, value] : rows) {
        secure_json userInfo = parseStored(value);
        const AuthID found = authIDFromUserInfo(userInfo);
        if (found.remoteId == id.remoteId && found.account == id.account && found.url == id.url)
            return {std::move(userInfo), vaultUuid, teamId};
    }
    return {secure_json(), std::string(), std::string()};
}

void SyncInfoHandler::overwriteInfoInAuthJson(int remoteID, const secure_json& source, secure_json& target) {
    switch (remoteID) {
    case 3:
        for (const char* key : {"webAuthToken", "cloud_api_token", "cloud_container"})
            target[key] = textOr(source, key);
        break;
    case 6:
        for (const char* key : {"url", "app_folder_id"})
            target[key] = textOr(source, key);
        break;
    default:
        if (remoteID == 7 || remoteID < 1 || remoteID > 16) {
            if (Logger::isLevelEnabled(LogLevel::Debug))
                LogMessage(LogLevel::Debug, "SyncInfoHandler::overwriteInfoInAuthJson").append("Default case.");
        }
        break;
    }
}

bool SyncInfoHandler::updateAuthInfoInUserInfo(const AuthID& id, const secure_json& source) {
    auto [userInfo, vaultUuid, teamId] = findUserInfoForAuthID(id);
    // No matching account leaves a null user information, whose read throws.
    secure_json authInfo = userInfo.value("auth_info", secure_json::object());
    overwriteInfoInAuthJson(id.remoteId, source, authInfo);
    userInfo["auth_info"] = std::move(authInfo);
    if (isUnstoredPair(vaultUuid, teamId))
        return true;
    const secure_string text = userInfo.dump();
    return SecureSettings::instance().setSecureValueForKey(kUserInfoKey, text, vaultUuid, teamId);
}

} // namespace Ovelin
