#pragma once

#include "network/HttpResponse.h"

#include <nlohmann/json.hpp>

namespace Ovelin {

// Turns the answers of one cloud service into the storage layer's result
// objects. parseAdaptor receives an answer with its request state
// (ParserState) and picks the reading; a result object with "error_code"
// reports a failure. Parsers keep no data: one instance serves any thread.
class IBaseCloudParser {
public:
    virtual nlohmann::json parseResponseJson(const HttpResponse& response) = 0;
    virtual nlohmann::json parseUserInfo(const HttpResponse& response) = 0;
    virtual nlohmann::json parseFileMeta(const HttpResponse& response) = 0;
    virtual nlohmann::json parseFolderMeta(const HttpResponse& response) = 0;
    virtual nlohmann::json parseCreateFolder(const HttpResponse& response) = 0;
    virtual nlohmann::json parseUpload(const HttpResponse& response) = 0;
    virtual nlohmann::json parseDownload(const HttpResponse& response) = 0;
    virtual nlohmann::json parseDelete(const HttpResponse& response) = 0;
    virtual nlohmann::json parseError(const HttpResponse& response, int state) = 0;
    virtual ~IBaseCloudParser() = default;
    virtual nlohmann::json parseAdaptor(const HttpResponse& response, int state) = 0;
};

} // namespace Ovelin
