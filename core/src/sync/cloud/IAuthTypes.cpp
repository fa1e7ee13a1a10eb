#include "sync/cloud/IAuthTypes.h"

#include <initializer_list>

namespace Ovelin {

namespace {

bool hasMembers(const secure_json& json, std::initializer_list<const char*> keys) {
    if (!json.is_object())
        return false;
    for (const char* key : keys) {
        auto found = json.find(key);
        if (found == json.end() || found->is_null())
            return false;
    }
    return true;
}

} // namespace

bool isValidOAuthJSON(const secure_json& json) {
    return hasMembers(json, {"access_token", "refresh_token", "epoch_expires_in"});
}

bool isValidWebDAVAuthJSON(const secure_json& json) {
    return hasMembers(json, {"username", "password"});
}

bool isValidICloudAuthJSON(const secure_json& json) {
    return hasMembers(json, {"cloud_api_token", "cloud_container", "webAuthToken"});
}

bool isValidAuxAuthJSON(const secure_json& json) {
    return hasMembers(json, {"access", "expires_at", "refresh", "refresh_expires_at"});
}

bool isValidAuxSecuredTokenJSON(const secure_json& json) {
    return hasMembers(json, {"secured_token", "unsecured_token"});
}

} // namespace Ovelin
