#pragma once

#include "network/HttpClient.h"
#include "network/HttpResponse.h"
#include "security/AuthID.h"
#include "sync/adaptor/IRemoteAdaptor.h"
#include "sync/cloud/OAuthClientInfo.h"
#include "sync/cloud/ParserState.h"
#include "utils/FileUtils.h"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>

namespace Ovelin {

// The storage operations of an HTTP cloud adaptor, once for all services: the
// SDK builds the request, the HTTP client performs it on the caller's thread,
// the parser turns the response into the result object. SDK is a CloudSDK
// descendant constructible from (AuthID, base address); Parser has
// `nlohmann::json parseAdaptor(const HttpResponse&, int state)`.
// Derived adaptors replace download, upload and getFileMeta and supply
// clearAllDataFromAdaptor. Nothing is caught here: SDK, client and parser
// exceptions reach the caller; HTTP failures come back as the parser's object.
template <class SDK, class Parser>
class RemoteParserAdaptor : public IRemoteAdaptor {
public:
    // Throws "ID not present in AuthManager" when the account has no stored credentials.
    RemoteParserAdaptor(const AuthID& id, const std::string& baseUrl)
        : IRemoteAdaptor(id.remoteId), sdk(id, std::string(baseUrl)), parser() {
        sdk.setBaseUrl(baseUrl);
        sdk.setClientInfo(getOAuthClientInfo(id.remoteId, "Ovelin"));
    }

    std::string download(const std::string& remote, const std::string& localPath) override {
        if (FileUtils::fileExists(localPath))
            FileUtils::deleteFile(localPath);
        const nlohmann::json meta = parseText(getFileMeta(std::string()));
        if (isFailure(meta))
            return meta.dump();
        const HttpResponse response = HttpClient::performQuery(sdk.downloadReq(remote, localPath));
        if (FileUtils::getFileSize(localPath) == 0)
            FileUtils::deleteFile(localPath);
        if (!response.hasError() && !FileUtils::fileExists(localPath))
            return emptyDownloadResult().dump();
        const nlohmann::json parsed = parser.parseAdaptor(response, ParserState::Download);
        if (isFailure(parsed))
            return parsed.dump();
        return getFileMeta(remote);
    }

    std::string upload(const std::string& localPath, const std::string& remote) override {
        if (!FileUtils::fileExists(localPath))
            return parser.parseAdaptor(HttpResponse(-988, "Local File does not exists."), ParserState::Upload).dump();
        return run(sdk.uploadReq(localPath, remote), ParserState::Upload);
    }

    std::string deleteFile(const std::string& remote) override {
        return run(sdk.deleteReq(remote), ParserState::Delete);
    }
    std::string createFolder(const std::string& folder) override {
        return run(sdk.createFolderReq(folder), ParserState::CreateFolder);
    }
    std::string getFileMeta(const std::string& remote) override {
        return run(sdk.fileMetaReq(remote), ParserState::FileMeta);
    }
    std::string getFolderMeta(const std::string& remote) override {
        return run(sdk.folderMetaReq(remote), ParserState::FolderMeta);
    }

    // What a download answers when the service sent an empty body.
    static nlohmann::json emptyDownloadResult() {
        return {{"error_code", -978},
                {"error_string", "Empty file downloaded from cloud."},
                {"error_state", ParserState::Download},
                {"result", false}};
    }

protected:
    std::string run(const HttpRequest& request, int state) {
        return parser.parseAdaptor(HttpClient::performQuery(request), state).dump();
    }
    static nlohmann::json parseText(const std::string& text) {
        return nlohmann::json::parse(text, nullptr, false);
    }
    static bool isFailure(const nlohmann::json& result) {
        return result.is_object() && result.contains("error_code");
    }

    SDK sdk;
    Parser parser;
};

} // namespace Ovelin
