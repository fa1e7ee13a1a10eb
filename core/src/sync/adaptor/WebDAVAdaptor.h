#pragma once

#include "security/AuthID.h"
#include "security/SecureJson.h"
#include "sync/clients/WebdavParser.h"
#include "sync/clients/WebdavSdk.h"
#include "sync/cloud/RemoteParserAdaptor.h"

#include <nlohmann/json.hpp>

#include <mutex>
#include <string>
#include <unordered_map>

namespace Ovelin {

// A vault synchronised with a WebDAV server (remote ID 9); NextCloudAdaptor
// and WlanClientAdaptor are the same adaptor under the names of their
// services. Every file of the program lives in the folder "Ovelin" directly
// below the server address the user gave, created before the first upload.
// Runs on the caller's thread and blocks on HTTP; the credential is read from
// the AuthManager for each request.
class WebDAVAdaptor : public RemoteParserAdaptor<WebdavSdk, WebdavParser> {
public:
    // `url` becomes the base address (with a final "/"); `headers` holds text
    // values only (else the JSON library's type error). Throws
    // "ID not present in AuthManager" without stored credentials.
    WebDAVAdaptor(const AuthID& id, const std::string& baseAddress, const std::string& url,
                  const nlohmann::json& headers);
    ~WebDAVAdaptor() override = default;

    // Takes "url" of the sync information's "auth_info" as the server address;
    // false, and nothing changed, for anything but a non-empty object.
    bool updateUrlFromSyncInfo(const nlohmann::json& syncInfo) override;
    // A successful download answers with the file's current metadata.
    std::string download(const std::string& remotePath, const std::string& localPath) override;
    std::string upload(const std::string& localPath, const std::string& remotePath) override;
    std::string deleteFile(const std::string& remotePath) override;
    std::string createFolder(const std::string& name) override;
    // A missing file on a server whose own address is missing too gives -977.
    std::string getFileMeta(const std::string& remotePath) override;
    // Deletes the program's folder with everything in it.
    bool clearAllDataFromAdaptor() override;

    // True when the base address lists a folder named exactly "Ovelin".
    bool appFolderExists();
    // {"result": true} when the folder exists or was made; else the creation's failure.
    nlohmann::json checkandCreateOvelinFolder();

    // The sign-in check of a WebDAV login ("auth_info": "url", "username",
    // "password", "bypass_SSL_cert"): asks the server and returns the user
    // information to store, or the server check's failure with
    // "sync_error_code_new", "cloud" and "cloud_id".
    static secure_json prepareUserInformation(const nlohmann::json& request);

    const std::string& baseAddress() const { return sdk.getBaseUrl(); }
    // A copy of the header table.
    std::unordered_map<std::string, std::string> headerTable() const;

    static constexpr int localFileMissingCode = -988;
    static constexpr int serverNotFoundCode = -977;

private:
    std::string uploadAttempt(const std::string& localPath, const std::string& remotePath, bool emptyExpect);

    // Filled from the account's stored "headers"; every upload attempt rewrites
    // it, and an upload that needed the empty "Expect" form leaves that form
    // here for the next one.
    mutable std::mutex headersMutex;
    std::unordered_map<std::string, std::string> headers;
};

} // namespace Ovelin
