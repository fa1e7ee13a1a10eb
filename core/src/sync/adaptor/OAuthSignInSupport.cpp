#include "sync/adaptor/OAuthSignInSupport.h"

#include "sync/adaptor/RemoteIds.h"
#include "utils/DateUtils.h"

#include <cstdint>

namespace Ovelin::OAuthSignInSupport {

std::string firstQueryValue(const std::vector<Url::QueryEntry>& query, const std::string& key) {
    for (const Url::QueryEntry& entry : query) {
        if (entry.key == key)
            return entry.value;
    }
    return {};
}

secure_json signInError(const std::string& text, int code) {
    secure_json result = secure_json::object();
    result["error"] = secure_string(text.data(), text.size());
    result["error_code"] = code;
    result["result"] = false;
    return result;
}

std::pair<AuthInfo, secure_json> readCodeAnswer(const std::string& body) {
    secure_json answer = secure_json::parse(body.begin(), body.end());
    answer["result"] = true;
    AuthInfo credentials;
    credentials.oauth.accessToken = answer.value("access_token", secure_string());
    credentials.oauth.refreshToken = answer.value("refresh_token", secure_string());
    const std::int64_t expiresIn = answer.value("expires_in", std::int64_t{0});
    credentials.oauth.epochExpiresIn =
        static_cast<std::uint64_t>(static_cast<std::int64_t>(currentTimeSeconds()) + expiresIn);
    credentials.oauth.isNativeAuth = false;
    return {std::move(credentials), std::move(answer)};
}

secure_json signInReply(const nlohmann::json& account, const AuthInfo& credentials, int cloudId) {
    const std::string cloud = getCloudDisplayNameForRemoteID(cloudId);
    if (account.is_object() && (account.contains("error") || account.contains("error_code"))) {
        secure_json failure = JsonUtils::toSecureJson(account);
        failure["result"] = false;
        failure["cloud"] = secure_string(cloud.data(), cloud.size());
        failure["cloud_id"] = cloudId;
        return failure;
    }
    secure_json success = secure_json::object();
    secure_json& authInfo = success["auth_info"];
    authInfo = secure_json::object();
    authInfo["access_token"] = credentials.oauth.accessToken;
    authInfo["refresh_token"] = credentials.oauth.refreshToken;
    authInfo["epoch_expires_in"] = credentials.oauth.epochExpiresIn;
    success["user_info"] = JsonUtils::toSecureJson(account);
    success["result"] = true;
    success["cloud"] = secure_string(cloud.data(), cloud.size());
    success["cloud_id"] = cloudId;
    return success;
}

} // namespace Ovelin::OAuthSignInSupport
