#pragma once

#include "network/HttpResponse.h"
#include "sync/cloud/ICloudParser.h"

#include <nlohmann/json.hpp>

namespace Ovelin {

// Reads the answers of the Box API into the storage layer's result objects ("id", "name", "type",
// "size", "content_hash", "modified", "revision", ...). An answer with an error status becomes the
// answer's own object (when it is one) with "error_code" (the status), "error_state" (the request
// state), "error_string" and "result" false. A successful answer that lacks a member the result needs
// throws the JSON library's error.
// Stateless: one instance may serve any number of threads.
class BoxParser : public ICloudParser {
public:
    nlohmann::json parseResponseJson(const HttpResponse& response) override;
    nlohmann::json parseUserInfo(const HttpResponse& response) override;
    nlohmann::json parseFileMeta(const HttpResponse& response) override;
    // An array of {"name", "id", "type"} in answer order; null for a folder without entries.
    nlohmann::json parseFolderMeta(const HttpResponse& response) override;
    nlohmann::json parseCreateFolder(const HttpResponse& response) override;
    // The stored file's metadata; null unless the answer lists exactly one file.
    nlohmann::json parseUpload(const HttpResponse& response) override;
    // {"result": true} when the content went into the local file, else also "error_code".
    nlohmann::json parseDownload(const HttpResponse& response) override;
    // {"result": true} for 204 with an empty body, else {"result": false}.
    nlohmann::json parseDelete(const HttpResponse& response) override;
    nlohmann::json parseError(const HttpResponse& response, int state) override;
    nlohmann::json parseAdaptor(const HttpResponse& response, int state) override;

    nlohmann::json parseAuthTokenFromCode(const HttpResponse& response) override;
    // "result" is true only when the answer carries both a new access and a new refresh token.
    nlohmann::json parseRefreshAuth(const HttpResponse& response) override;
};

} // namespace Ovelin
