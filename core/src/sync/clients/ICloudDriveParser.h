#pragma once

#include "network/HttpResponse.h"
#include "sync/cloud/IBaseCloudParser.h"

#include <nlohmann/json.hpp>

namespace Ovelin {

// Reads the answers of the CloudKit web services into the storage layer's result objects. A failed
// exchange, or an answer that carries a CloudKit "serverErrorCode" at the top level or in its first
// record, becomes an error object: "error_code" (the service's code mapped to an HTTP-like status),
// "error", "error_string", "error_state". The store has no folders; folder answers are not read.
// Stateless: one instance may serve any number of threads.
class ICloudDriveParser : public IBaseCloudParser {
public:
    nlohmann::json parseResponseJson(const HttpResponse& response) override;
    nlohmann::json parseUserInfo(const HttpResponse& response) override;
    nlohmann::json parseFileMeta(const HttpResponse& response) override;
    nlohmann::json parseFolderMeta(const HttpResponse& response) override;
    nlohmann::json parseCreateFolder(const HttpResponse& response) override;
    nlohmann::json parseUpload(const HttpResponse& response) override;
    nlohmann::json parseDownload(const HttpResponse& response) override;
    nlohmann::json parseDelete(const HttpResponse& response) override;
    nlohmann::json parseError(const HttpResponse& response, int state) override;
    nlohmann::json parseAdaptor(const HttpResponse& response, int state) override;

    // True when the answer reports a CloudKit error: a top-level or first-record "serverErrorCode",
    // or a body that is not JSON at all.
    bool hasServerError(const HttpResponse& response);

    // The status a CloudKit error code stands for; 400 for codes the table does not know.
    static int statusForServerError(const std::string& serverErrorCode);
};

} // namespace Ovelin
