#pragma once

#include "security/AuthID.h"
#include "security/SecureJson.h"
#include "sync/clients/DropboxParser.h"
#include "sync/clients/DropboxSDK.h"
#include "sync/cloud/AuthInfo.h"
#include "sync/cloud/RemoteParserAdaptor.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>

namespace Ovelin {

// A vault synchronised with a Dropbox account (remote ID 2). Works in the
// folder space Dropbox grants the application: the empty path is its top and
// callers pass paths such as "/vault.ovelindbsync". Tokens stay in the
// AuthManager; the adaptor keeps no state and takes no lock, so several pool
// threads may use one adaptor.
//
// A successful answer that cannot be read (a member missing or of another
// type) is reported like a failed exchange: "error_code" 500 with the failed
// request state, never as an exception.
class DropboxAdaptor : public RemoteParserAdaptor<DropboxSDK, DropboxParser> {
public:
    // Throws std::runtime_error "ID not present in AuthManager" without stored credentials.
    DropboxAdaptor(const AuthID& id, const std::string& baseUrl);

    // An empty answer leaves no local file and gives -978.
    std::string download(const std::string& remotePath, const std::string& localPath) override;
    // A missing local file gives -988 and sends nothing.
    std::string upload(const std::string& localPath, const std::string& remotePath) override;
    std::string deleteFile(const std::string& remotePath) override;
    std::string createFolder(const std::string& folder) override;
    std::string getFileMeta(const std::string& remotePath) override;
    // An array of entries with their lower-case "path"; null for an empty folder.
    std::string getFolderMeta(const std::string& remoteFolder) override;
    // Deletes, in one batch, every entry of the first listing page of the
    // application's space. False only when that listing fails.
    bool clearAllDataFromAdaptor() override;
    bool usesOAuth() override { return true; }
    // {"email", "user_id", "username"} of the account, or an error object.
    nlohmann::json getAccountInfo() override;

    // Completes a sign-in from the browser's redirect ("auth_result_url" of
    // the request): the code is exchanged for tokens and the account is asked
    // for. {"auth_info", "user_info", "result": true, "cloud", "cloud_id"}, or
    // {"error", "error_code", "result": false} with -949 (refused), -983
    // (other sign-in error), -963 (no credentials) or the token endpoint's
    // status. An address that is not a URI and a token answer that is not
    // JSON throw.
    static secure_json prepareUserInformation(const nlohmann::json& request);
    // The tokens of an authorisation code, and the answer with "result".
    static std::pair<std::optional<AuthInfo>, secure_json> exchangeAuthCode(const std::string& code);

private:
    // Performs the request and reads the answer in `state`.
    std::string exchange(const std::function<HttpRequest()>& build, int state);
};

} // namespace Ovelin
