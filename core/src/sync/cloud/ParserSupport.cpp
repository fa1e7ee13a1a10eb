#include "sync/cloud/ParserSupport.h"

#include "foundation/Logger.h"

#include <string>

namespace Ovelin::ParserSupport {

using nlohmann::json;

json parseForState(ICloudParser& parser, const HttpResponse& response, int state) {
    switch (state) {
    case 0:
        return parser.parseAuthTokenFromCode(response);
    case 1:
        return parser.parseRefreshAuth(response);
    case 3:
        return parser.parseUserInfo(response);
    case 4:
        return parser.parseFileMeta(response);
    case 5:
        return parser.parseFolderMeta(response);
    case 6:
        return parser.parseCreateFolder(response);
    case 7:
        return parser.parseDownload(response);
    case 8:
        return parser.parseUpload(response);
    case 9:
        return parser.parseDelete(response);
    default:
        return parser.parseError(response, state);
    }
}

json parseBodyJson(const HttpResponse& response) {
    const std::string body = response.getBody();
    if (body.empty())
        return json::object();
    return json::parse(body, nullptr, true, false);
}

json parseBodyJsonOrEmpty(const HttpResponse& response, const char* context) {
    try {
        return parseBodyJson(response);
    } catch (const json::exception& error) {
        if (Logger::isLevelEnabled(LogLevel::Debug))
            LogMessage(LogLevel::Debug, context).append(error.what());
        return json::object();
    }
}

} // namespace Ovelin::ParserSupport
