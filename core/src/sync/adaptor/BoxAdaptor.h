#pragma once

#include "security/AuthID.h"
#include "security/SecureJson.h"
#include "sync/clients/BoxParser.h"
#include "sync/clients/BoxSDK.h"
#include "sync/cloud/AuthInfo.h"
#include "sync/cloud/RemoteParserAdaptor.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace Ovelin {

// A vault synchronised with a Box account (remote ID 6). Box names items by
// id, so the adaptor keeps the id of its application folder "Ovelin" in the
// root folder, creates the folder before the first upload, and finds a file
// ("/vault.ovelindbsync") by its name in that folder's listing. Uploads go
// out as multipart bodies written into a temporary file.
//
// A name or folder that cannot be resolved gives {"error": "404",
// "error_code": 404, "error_state", "error_string": "File not found",
// "result": false}. A successful answer that cannot be read is reported with
// "error_code" 500, never as an exception.
class BoxAdaptor : public RemoteParserAdaptor<BoxSDK, BoxParser> {
public:
    // appFolderId: the id stored with the account's "auth_info", empty when none.
    // Throws std::runtime_error "ID not present in AuthManager" without stored credentials.
    BoxAdaptor(const AuthID& id, const std::string& baseUrl, const std::string& appFolderId);

    std::string download(const std::string& remoteName, const std::string& localPath) override;
    std::string upload(const std::string& localPath, const std::string& remoteName) override;
    // Box deletes folders by id, recursively.
    std::string deleteFile(const std::string& folderId) override;
    std::string createFolder(const std::string& name) override;
    std::string getFileMeta(const std::string& remoteName) override;
    // The entries of the folder with that id.
    std::string getFolderMeta(const std::string& folderId) override;
    // Removes the application folder with everything in it.
    bool clearAllDataFromAdaptor() override;
    bool usesOAuth() override { return true; }
    // {"email", "username", "user_id"} of the user, or an error object.
    nlohmann::json getAccountInfo() override;

    // The root folder's entry "Ovelin" of type "folder" (its id becomes the
    // app folder id), the listing's error object, or null when there is none.
    nlohmann::json findAppFolder();
    // Finds the application folder or creates it; a newly created folder's id
    // is stored with the account's "auth_info" together with "url".
    void createAppFolderIfNotExists();
    // The id of the file of that name (one leading "/" ignored) in the
    // application folder; empty when there is none.
    std::string getCloudFileID(const std::string& remoteName);
    std::string newUpload(const std::string& remoteName, const std::string& localPath);
    std::string uploadNewVersion(const std::string& remoteName, const std::string& fileId,
                                 const std::string& localPath);

    std::string appFolderId() const;

    // Completes a sign-in from the browser's redirect ("auth_result_url" of
    // the request). Same results as the Dropbox sign-in, with "cloud" "Box"
    // and "cloud_id" 6.
    static secure_json prepareUserInformation(const nlohmann::json& request);
    static std::pair<std::optional<AuthInfo>, secure_json> exchangeAuthCode(const std::string& code);

    static constexpr const char* appFolderName = "Ovelin";

private:
    std::string exchange(const std::function<HttpRequest()>& build, int state);
    // Writes header, the local file and the closing text into a temporary
    // file, sends it to the file id (empty: a new file) and removes it.
    std::string sendBody(const std::string& header, const std::string& fileId, const std::string& localPath);
    void setAppFolderId(const std::string& id);

    // Several pool threads may use one adaptor: the id is read and replaced
    // under this lock, never held across a request.
    mutable std::mutex folderMutex;
    std::string folderId;
};

} // namespace Ovelin
