#include "sync/adaptor/WlanClientAdaptor.h"

#include "security/JsonUtils.h"
#include "sync/adaptor/RemoteIds.h"
#include "sync/adaptor/SyncUtils.h"
#include "utils/StringUtils.h"

namespace Ovelin {

namespace {

std::string secureText(const secure_json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return {};
    const secure_string& text = found->get_ref<const secure_string&>();
    return std::string(text.data(), text.size());
}

std::string plainText(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

} // namespace

secure_json WlanClientAdaptor::prepareUserInformation(const nlohmann::json& request) {
    secure_json authInfo = JsonUtils::toSecureJson(request.value("auth_info", nlohmann::json::object()));
    if (!authInfo.is_object())
        authInfo = secure_json::object();
    std::string url = secureText(authInfo, "url");
    const std::string username = secureText(authInfo, "username");
    const std::string pinnedCertHash = secureText(authInfo, "pinned_cert_hash");
    secure_string password;
    if (auto found = authInfo.find("password"); found != authInfo.end() && found->is_string())
        password = found->get_ref<const secure_string&>();
    bool bypass = false;
    if (auto found = authInfo.find("bypass_SSL_cert"); found != authInfo.end() && found->is_boolean())
        bypass = found->get<bool>();
    const bool verify = !bypass;

    // The sync server speaks HTTPS only: an address without a scheme never
    // sends the access password in the clear.
    if (!StringUtils::startsWith(url, "http")) {
        url = "https://" + url;
        authInfo["url"] = url;
    }

    const std::string userId = getWebDAVUserID(url, username);
    AuthInfo info;
    info.webdav = WebDAVAuth(username, password, pinnedCertHash, "1", verify);
    WebdavSdk check(AuthID(userId, RemoteID::WlanServer, std::string()), url, info);
    const nlohmann::json verdict = check.checkWebDAVServer();

    if (verdict.is_object() && verdict.contains("error_code")) {
        secure_json failure = JsonUtils::toSecureJson(verdict);
        if (verdict["error_code"] == -981)
            failure["error_code"] = wrongAccessPasswordCode;
        return failure;
    }

    secure_json result = secure_json::object();
    result["user_info"] = {{"auth_info", {{"type", verdict.at("type").get<std::string>()}}},
                           {"email", username},
                           {"user_id", userId}};
    result["auth_info"] = std::move(authInfo);
    result["wifisync_server_uuid"] = plainText(request, "wifisync_server_uuid");
    result["machine_name"] = plainText(request, "machine_name");
    result["vault_name"] = plainText(request, "vault_name");
    result["result"] = true;
    result["cloud"] = getCloudDisplayNameForRemoteID(RemoteID::WlanClient);
    result["cloud_id"] = RemoteID::WlanClient;
    return result;
}

} // namespace Ovelin
