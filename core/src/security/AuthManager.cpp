#include "security/AuthManager.h"

#include "commands/NotificationManager.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "security/SecureSettings.h"
#include "utils/DateUtils.h"

#include <stdexcept>

namespace Ovelin {

namespace {

bool hasValue(const secure_json& json, const char* key) {
    return json.is_object() && json.contains(key) && !json.at(key).is_null();
}

std::int64_t toInt(const secure_json& value) {
    if (value.is_number())
        return value.get<std::int64_t>();
    if (value.is_string()) {
        try {
            return std::stoll(std::string(value.get_ref<const secure_string&>().c_str()));
        } catch (const std::exception&) {
        }
    }
    return 0;
}

secure_string toText(const secure_json& value) {
    if (value.is_string())
        return value.get<secure_string>();
    return value.dump();
}

} // namespace

AuthID AuthManager::getAuthIDFromUserInfo(const nlohmann::json& userInfo) {
    AuthID id;
    if (!userInfo.is_object())
        return id;
    id.remoteId = userInfo.value("remote_id", 0);
    if (userInfo.contains("cloud_id") && userInfo["cloud_id"].is_string())
        id.cloudId = userInfo["cloud_id"].get<std::string>();
    else if (userInfo.contains("email") && userInfo["email"].is_string())
        id.cloudId = userInfo["email"].get<std::string>();
    if (userInfo.contains("account_id") && userInfo["account_id"].is_string())
        id.secondId = userInfo["account_id"].get<std::string>();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_userInfo[id] = userInfo;
    return id;
}

bool AuthManager::setOAuthTokensFromJson(const AuthID& id, const secure_json& json) {
    if (!hasValue(json, "access_token") || !hasValue(json, "refresh_token") || !hasValue(json, "expires_in"))
        return false;
    OAuthTokens tokens{toText(json["access_token"]), toText(json["refresh_token"]),
                       toInt(json["expires_in"])};
    std::lock_guard<std::mutex> lock(m_mutex);
    m_oauth[id] = std::move(tokens);
    return true;
}

bool AuthManager::setAuxAuthFromJson(const AuthID& id, const secure_json& json) {
    if (json.is_null() || json.empty() || !hasValue(json, "access") || !hasValue(json, "refresh"))
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    AuxTokens& tokens = m_aux[id];
    tokens.access = toText(json["access"]);
    tokens.refresh = toText(json["refresh"]);
    tokens.expiresAt = hasValue(json, "expires_at") ? toInt(json["expires_at"]) : 0;
    tokens.refreshExpiresAt = hasValue(json, "refresh_expires_at") ? toInt(json["refresh_expires_at"]) : 0;
    return true;
}

bool AuthManager::setAuxSecuredToken(const AuthID& id, const secure_string& token) {
    std::lock_guard<std::mutex> lock(m_mutex);
    AuxTokens tokens = m_aux[id];
    tokens.securedToken = token;
    m_aux[id] = std::move(tokens);
    return true;
}

bool AuthManager::contains(const AuthID& id) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_userInfo.count(id) || m_oauth.count(id) || m_aux.count(id);
}

std::optional<AuthManager::OAuthTokens> AuthManager::oauthTokens(const AuthID& id) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_oauth.find(id);
    if (it == m_oauth.end())
        return std::nullopt;
    return it->second;
}

std::optional<AuthManager::AuxTokens> AuthManager::auxTokens(const AuthID& id) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_aux.find(id);
    if (it == m_aux.end())
        return std::nullopt;
    return it->second;
}

std::vector<AuthID> AuthManager::registeredUsers() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<AuthID> ids;
    for (const auto& entry : m_userInfo)
        ids.push_back(entry.first);
    return ids;
}

void AuthManager::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_userInfo.clear();
    m_oauth.clear();
    m_aux.clear();
}

AuthManager::OAuthTokens AuthManager::getOAuthTokens(const AuthID& id) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_oauth.find(id);
    if (it == m_oauth.end())
        throw std::out_of_range("no tokens stored for the account");
    return it->second;
}

bool AuthManager::isTokenExpired(const AuthID& id) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_oauth.find(id);
    if (it == m_oauth.end())
        return false;
    return static_cast<std::int64_t>(currentTimeSeconds()) >= it->second.expiresIn - 120;
}

bool AuthManager::setServerAuth(const AuthID& id, const secure_json& json) {
    if (json.is_null() || json.empty())
        return false;
    return setOAuthTokensFromJson(id, json);
}

bool AuthManager::updateServerAuthTokens(const AuthID& id, const secure_json& token, bool notify) {
    const bool stored = setServerAuth(id, token);
    const secure_string text = token.dump();
    const bool written =
        SecureSettings::instance().isOpen() &&
        SecureSettings::instance().setSecureValueForKey(kAccountAuthInfoKey, text, SecureSettings::kPrimaryVault, SecureSettings::kLocalTeam);
    if (!written && Logger::isLevelEnabled(LogLevel::Info))
        LogMessage(LogLevel::Info, "Ovelin::AuthManager::updateServerAuthTokens")
            .append("Refreshed token couldn't saved in the database.");
    if (stored && written && notify)
        NotificationManager::instance().notify("cloud_auth_updated", "master",
                                               nlohmann::json{{"remote_id", id.remoteId}, {"server_type", 2}}.dump(),
                                               SecureSettings::kPrimaryVault, SecureSettings::kLocalTeam);
    return stored && written;
}

AuthManager& authManager() {
    static AuthManager* manager = new AuthManager;
    return *manager;
}

} // namespace Ovelin
