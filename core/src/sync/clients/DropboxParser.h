#pragma once

#include "network/HttpResponse.h"
#include "sync/cloud/ICloudParser.h"

#include <nlohmann/json.hpp>

namespace Ovelin {

// Reads the answers of the Dropbox API into the storage layer's result objects ("name", "id",
// "revision", "size", "modified", ...). An answer with an error status becomes an error object:
// "error_code" (the status, with Dropbox's 409 endpoint errors mapped where the callers need a plain
// code), "error_state" (the request state), "error_string" and "result" false. A successful answer
// that lacks a member the result needs throws the JSON library's error.
// Stateless: one instance may serve any number of threads.
class DropboxParser : public ICloudParser {
public:
    nlohmann::json parseResponseJson(const HttpResponse& response) override;
    nlohmann::json parseUserInfo(const HttpResponse& response) override;
    nlohmann::json parseFileMeta(const HttpResponse& response) override;
    // An array of the kept entries in answer order, or null when none is left (deleted ones are skipped).
    nlohmann::json parseFolderMeta(const HttpResponse& response) override;
    nlohmann::json parseCreateFolder(const HttpResponse& response) override;
    nlohmann::json parseUpload(const HttpResponse& response) override;
    // The metadata comes from the "Dropbox-API-Result" header: the body went into the local file.
    nlohmann::json parseDownload(const HttpResponse& response) override;
    nlohmann::json parseDelete(const HttpResponse& response) override;
    nlohmann::json parseError(const HttpResponse& response, int state) override;
    nlohmann::json parseAdaptor(const HttpResponse& response, int state) override;

    nlohmann::json parseAuthTokenFromCode(const HttpResponse& response) override;
    // "result" tells whether the answer carried a new access token; the answer has no refresh token.
    nlohmann::json parseRefreshAuth(const HttpResponse& response) override;

    // Dropbox's code for a full account, reported for an upload that does not fit.
    static constexpr int insufficientSpaceCode = -971;
};

} // namespace Ovelin
