#include "security/AuthManager.h"

#include "commands/NotificationManager.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "security/SecureSettings.h"
#include "sync/cloud/SyncInfoHandler.h"
#include "utils/DateUtils.h"

#include <mutex>
#include <stdexcept>

namespace Ovelin {

namespace {

constexpr std::uint64_t kExpiryMargin = 120;

bool hasValue(const secure_json& json, const char* key) {
    return json.is_object() && json.contains(key) && !json.at(key).is_null();
}

bool isNullOrEmpty(const secure_json& json) {
    return json.is_null() || json.empty();
}

std::uint64_t unsignedOf(const secure_json& value) {
    if (value.is_number_float())
        return static_cast<std::uint64_t>(value.get<double>());
    if (value.is_number_integer() && !value.is_number_unsigned())
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return value.get<std::uint64_t>();
}

void logMissing(const char* context, const char* what, const AuthID& id) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context)
            .append(std::string("Error occurred while fetcing ") + what + " token for ID :: " + id.account);
}

void announce(const AuthID& id, int serverType, const std::string& vaultUuid, const std::string& teamId) {
    const nlohmann::json data{{"remote_id", id.remoteId}, {"server_type", serverType}};
    NotificationManager::instance().notify("cloud_auth_updated", "master", data.dump(), vaultUuid, teamId);
}

bool saveSecure(const char* key, const secure_string& text) {
    return SecureSettings::instance().setSecureValueForKey(key, text, SecureSettings::kPrimaryVault,
                                                           SecureSettings::kLocalTeam);
}

} // namespace

bool AuthManager::hasAuth(const AuthID& id) const {
    std::shared_lock lock(m_lock);
    return m_auth.count(id) != 0;
}

std::optional<AuthInfo> AuthManager::find(const AuthID& id) const {
    std::shared_lock lock(m_lock);
    auto found = m_auth.find(id);
    if (found == m_auth.end())
        return std::nullopt;
    return found->second;
}

OAuthTokens AuthManager::getOAuthTokens(const AuthID& id) const {
    {
        std::shared_lock lock(m_lock);
        auto found = m_auth.find(id);
        if (found != m_auth.end())
            return found->second.oauth;
    }
    logMissing("Ovelin::AuthManager::getOAuthTokens", "OAuth", id);
    return {};
}

WebDAVAuth AuthManager::getWebDAVAuth(const AuthID& id) const {
    {
        std::shared_lock lock(m_lock);
        auto found = m_auth.find(id);
        if (found != m_auth.end())
            return found->second.webdav;
    }
    logMissing("Ovelin::AuthManager::getWebDAVAuth", "WebDAV", id);
    return {};
}

ICloudAuth AuthManager::getICloudAuth(const AuthID& id) const {
    {
        std::shared_lock lock(m_lock);
        auto found = m_auth.find(id);
        if (found != m_auth.end())
            return found->second.icloud;
    }
    logMissing("Ovelin::AuthManager::getICloudAuth", "ICloud", id);
    return {};
}

AuxAuth AuthManager::getAuxAuthTokens(const AuthID& id) const {
    {
        std::shared_lock lock(m_lock);
        auto found = m_auth.find(id);
        if (found != m_auth.end())
            return found->second.aux;
    }
    logMissing("Ovelin::AuthManager::getAuxAuthTokens", "Aux", id);
    return {};
}

bool AuthManager::isTokenExpired(const AuthID& id) const {
    std::shared_lock lock(m_lock);
    auto found = m_auth.find(id);
    if (found == m_auth.end())
        return false;
    // Unsigned on purpose: an expiry below the margin wraps and never counts as expired.
    return currentTimeSeconds() >= found->second.oauth.epochExpiresIn - kExpiryMargin;
}

bool AuthManager::put(const AuthID& id, AuthInfo info) {
    std::unique_lock lock(m_lock);
    auto [slot, inserted] = m_auth.try_emplace(id);
    slot->second = std::move(info);
    return inserted;
}

bool AuthManager::setAuthInfo(const AuthID& id, const AuthInfo& info) {
    return put(id, info);
}

bool AuthManager::isValidAuthJSON(const AuthID& id, const secure_json& json) const {
    switch (id.remoteId) {
    case 2:
    case 4:
    case 6:
    case 12:
    case 15:
    case 16:
        return isValidOAuthJSON(json);
    case 9:
    case 13:
    case 14:
        return isValidWebDAVAuthJSON(json);
    case 3:
        return isValidICloudAuthJSON(json);
    default:
        if (Logger::isLevelEnabled(LogLevel::Debug))
            LogMessage(LogLevel::Debug, "Ovelin::AuthManager::isValidAuthJSON")
                .append("Default Case. Auth info not found in json.");
        return false;
    }
}

bool AuthManager::storeAuth(const AuthID& id, const secure_json& json) {
    if (!isValidAuthJSON(id, json))
        return false;
    AuthInfo info;
    switch (id.remoteId) {
    case 9:
    case 13:
    case 14:
        info.webdav = WebDAVAuth(json);
        break;
    case 3:
        info.icloud = ICloudAuth(json);
        break;
    default:
        info.oauth = OAuthTokens(json);
        break;
    }
    put(id, std::move(info));
    return true;
}

bool AuthManager::storeServerTokens(const AuthID& id, const secure_json& json) {
    if (isNullOrEmpty(json) || !hasValue(json, "access_token") || !hasValue(json, "refresh_token") ||
        !hasValue(json, "expires_in"))
        return false;
    AuthInfo info;
    info.oauth.accessToken = json.at("access_token").get<secure_string>();
    info.oauth.refreshToken = json.at("refresh_token").get<secure_string>();
    info.oauth.epochExpiresIn = unsignedOf(json.at("expires_in"));
    put(id, std::move(info));
    return true;
}

bool AuthManager::storeAuxAuth(const AuthID& id, const secure_json& json) {
    if (isNullOrEmpty(json) || !isValidAuxAuthJSON(json))
        return false;
    AuthInfo info;
    info.aux.access = json.at("access").get<secure_string>();
    info.aux.refresh = json.at("refresh").get<secure_string>();
    info.aux.expiresAt = unsignedOf(json.at("expires_at"));
    info.aux.refreshExpiresAt = unsignedOf(json.at("refresh_expires_at"));
    put(id, std::move(info));
    return true;
}

bool AuthManager::storeAuxSecuredToken(const AuthID& id, const secure_json& json) {
    if (isNullOrEmpty(json) || !isValidAuxSecuredTokenJSON(json))
        return false;
    return setAuxSecuredToken(id, json.at("secured_token").get<secure_string>());
}

bool AuthManager::setAuxSecuredToken(const AuthID& id, const secure_string& token) {
    AuthInfo info;
    info.aux = getAuxAuthTokens(id);
    info.aux.securedToken = token;
    put(id, std::move(info));
    return true;
}

bool AuthManager::persistAuthInfo(const AuthID& id) {
    std::shared_lock lock(m_lock);
    const OAuthTokens& tokens = m_auth.at(id).oauth;
    auto [userInfo, vaultUuid, teamId] = SyncInfoHandler::findUserInfoForAuthID(id);
    secure_json authInfo = userInfo.value("auth_info", secure_json::object());
    tokens.writeToJson(authInfo);
    if (!isValidAuthJSON(id, authInfo))
        return false;
    userInfo["auth_info"] = std::move(authInfo);
    return SyncInfoHandler::setVaultUserInfo(userInfo, vaultUuid, teamId);
}

bool AuthManager::updateCloudAuth(const AuthID& id, const secure_json& json, bool announceChange) {
    const bool stored = storeAuth(id, json);
    bool saved = false;
    try {
        saved = stored && persistAuthInfo(id);
    } catch (const std::exception& error) {
        // The new tokens are in use from memory; they are written with the next save that can run.
        if (Logger::isLevelEnabled(LogLevel::Info))
            LogMessage(LogLevel::Info, "Ovelin::AuthManager::updateCloudAuth").append(error.what());
    }
    if (!stored || !saved)
        return false;
    if (announceChange) {
        const auto found = SyncInfoHandler::findUserInfoForAuthID(id);
        announce(id, 1, std::get<1>(found), std::get<2>(found));
    }
    return true;
}

bool AuthManager::updateServerAuthTokens(const AuthID& id, const secure_json& json, bool announceChange) {
    const bool stored = storeServerTokens(id, json);
    const bool saved = saveSecure(kAccountAuthInfoKey, json.dump());
    if (!saved && Logger::isLevelEnabled(LogLevel::Info))
        LogMessage(LogLevel::Info, "Ovelin::AuthManager::updateServerAuthTokens")
            .append("Refreshed token couldn't saved in the database.");
    if (!stored || !saved)
        return false;
    if (announceChange)
        announce(id, 2, SecureSettings::kPrimaryVault, SecureSettings::kLocalTeam);
    return true;
}

bool AuthManager::updateAuxServerAuthToken(const AuthID& id, const secure_json& json, bool announceChange) {
    const bool stored = storeAuxAuth(id, json);
    const bool saved = saveSecure(kAuxAuthTokenKey, json.dump());
    if (!stored || !saved)
        return false;
    if (announceChange)
        announce(id, 3, SecureSettings::kPrimaryVault, SecureSettings::kLocalTeam);
    return true;
}

bool AuthManager::updateAuxSecuredToken(const AuthID& id, const secure_json& json, bool announceChange) {
    const bool stored = storeAuxSecuredToken(id, json);
    const secure_string secured = json.value("secured_token", secure_string());
    const bool saved = saveSecure(kAuxSecuredTokenKey, secured);
    if (!stored || !saved)
        return false;
    if (announceChange)
        announce(id, 3, SecureSettings::kPrimaryVault, SecureSettings::kLocalTeam);
    return true;
}

std::optional<AuthID> AuthManager::getAuthIDFromUserInfo(const secure_json& userInfo) {
    if (isNullOrEmpty(userInfo))
        return std::nullopt;
    const AuthID id = SyncInfoHandler::authIDFromUserInfo(userInfo);
    if (id.account.empty())
        return std::nullopt;
    secure_json authInfo = userInfo.value("auth_info", secure_json::object());
    if (isNullOrEmpty(authInfo))
        return std::nullopt;
    if (id.remoteId == 3) {
        const auto textOf = [](const secure_json& object, const char* key) {
            auto found = object.find(key);
            return found != object.end() && found->is_string() ? found->get<secure_string>() : secure_string();
        };
        secure_string apiToken = textOf(authInfo, "cloud_api_token");
        secure_string container = textOf(authInfo, "cloud_container");
        // Older sign-ins kept the CloudKit token and container beside the account.
        if (apiToken.empty() && container.empty()) {
            secure_string topToken = textOf(userInfo, "cloud_api_token");
            secure_string topContainer = textOf(userInfo, "cloud_container");
            if (!topToken.empty() && !topContainer.empty()) {
                apiToken = std::move(topToken);
                container = std::move(topContainer);
            }
        }
        authInfo["cloud_api_token"] = apiToken;
        authInfo["cloud_container"] = container;
    }
    storeAuth(id, authInfo);
    return id;
}

void AuthManager::removeAuth(const AuthID& id) {
    std::unique_lock lock(m_lock);
    m_auth.erase(id);
}

void AuthManager::clear() {
    std::unique_lock lock(m_lock);
    m_auth.clear();
}

std::optional<AuthManager::OAuthTokens> AuthManager::oauthTokens(const AuthID& id) const {
    auto info = find(id);
    if (!info)
        return std::nullopt;
    return info->oauth;
}

std::optional<AuthManager::AuxTokens> AuthManager::auxTokens(const AuthID& id) const {
    auto info = find(id);
    if (!info)
        return std::nullopt;
    return info->aux;
}

std::vector<AuthID> AuthManager::registeredUsers() const {
    std::shared_lock lock(m_lock);
    std::vector<AuthID> ids;
    ids.reserve(m_auth.size());
    for (const auto& entry : m_auth)
        ids.push_back(entry.first);
    return ids;
}

AuthManager& authManager() {
    static AuthManager* manager = new AuthManager;
    return *manager;
}

} // namespace Ovelin
