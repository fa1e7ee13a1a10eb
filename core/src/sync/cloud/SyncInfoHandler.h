#pragma once

#include "security/AuthID.h"
#include "security/SecureJson.h"

#include <string>
#include <tuple>

namespace Ovelin {

// A vault's cloud user information: the secure preference "userinfo" of
// (vault uuid, team id), {"cloud_id", "user_info", "auth_info"}. Nothing is
// written for ("team-primary", "local"); the writers report success for it.
class SyncInfoHandler {
public:
    // An empty object when nothing is stored; a stored text that is not JSON throws.
    static secure_json getVaultUserInfo(const std::string& vaultUuid, const std::string& teamId);
    static bool setVaultUserInfo(const secure_json& userInfo, const std::string& vaultUuid,
                                 const std::string& teamId);
    static bool removeVaultUserInfo(const std::string& vaultUuid, const std::string& teamId);

    // (e-mail, else user name, else name; the user id for remote IDs 3, 9 and
    // 14), remote ID, "url". Throws RuntimeError -1 "Remote ID is not valid."
    // for a missing or zero "cloud_id".
    static AuthID authIDFromUserInfo(const secure_json& userInfo);
    // The first stored user information whose account equals the id, with its
    // vault uuid and team id; (null, "", "") when none does.
    static std::tuple<secure_json, std::string, std::string> findUserInfoForAuthID(const AuthID& id);
    // Copies the service's own "auth_info" members (iCloud: "webAuthToken",
    // "cloud_api_token", "cloud_container"; Box: "url", "app_folder_id").
    static void overwriteInfoInAuthJson(int remoteID, const secure_json& source, secure_json& target);
    // Merges those members of `source` into the stored "auth_info" of the
    // account; throws the JSON library's type error when no user information matches.
    static bool updateAuthInfoInUserInfo(const AuthID& id, const secure_json& source);

    static constexpr const char* kUserInfoKey = "userinfo";
};

} // namespace Ovelin
