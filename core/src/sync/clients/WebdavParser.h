#pragma once

#include "network/HttpResponse.h"
#include "sync/cloud/IBaseCloudParser.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
} // namespace tinyxml2

// One resource of a PROPFIND multistatus answer.
struct WebdavEntry {
    std::string id;
    std::string etag; // as received, quotes included
    std::int64_t size = 0;
    std::int64_t modified = 0; // getlastmodified, seconds since 1970
    std::string modifiedString;
    std::int64_t created = 0;
    bool isCollection = false;
    std::string path; // the href as received
    std::string name; // last segment of the href
    std::string extension;

    // "type" follows the extension, not isCollection: the storage layer tells
    // its folders by names without a dot.
    nlohmann::json toJson() const;
};

// Turns WebDAV answers into the storage layer's result objects: the PROPFIND
// multistatus XML into entries, and HTTP statuses and transport failures into
// error objects ("error_code", "error_string", "error_state" and mostly
// "requestingUrl" and "result"). Keeps no state; any thread may use one.
class WebdavParser : public Ovelin::IBaseCloudParser {
public:
    // Always null: WebDAV answers are XML.
    nlohmann::json parseResponseJson(const Ovelin::HttpResponse& response) override;
    // The authentication probe: an empty object when the server accepted it.
    nlohmann::json parseUserInfo(const Ovelin::HttpResponse& response) override;
    nlohmann::json parseFileMeta(const Ovelin::HttpResponse& response) override;
    nlohmann::json parseFolderMeta(const Ovelin::HttpResponse& response) override;
    nlohmann::json parseCreateFolder(const Ovelin::HttpResponse& response) override;
    nlohmann::json parseUpload(const Ovelin::HttpResponse& response) override;
    nlohmann::json parseDownload(const Ovelin::HttpResponse& response) override;
    nlohmann::json parseDelete(const Ovelin::HttpResponse& response) override;
    // Always null.
    nlohmann::json parseError(const Ovelin::HttpResponse& response, int state) override;
    // States 0, 1, 3 and 10 read the probe, 4 to 9 the storage operations;
    // any other state gives null. An exception while reading becomes -979.
    nlohmann::json parseAdaptor(const Ovelin::HttpResponse& response, int state) override;

    // Appends one entry per usable response; false when the body is not XML.
    static bool readMultistatus(const std::string& body, std::vector<WebdavEntry>& entries);
    // The prefix under which the root element declares the "DAV:" namespace.
    static std::string findDavPrefix(const tinyxml2::XMLDocument& document);
    static void readResponse(const tinyxml2::XMLElement& response, const std::string& prefix,
                             std::vector<WebdavEntry>& entries);
    static void readPropstat(const std::string& href, const tinyxml2::XMLElement& propstat,
                             const std::string& prefix, std::vector<WebdavEntry>& entries);
    // "HTTP/1.1 200 OK" gives 200; digits are read after the first space.
    static int parseStatusCode(const std::string& text);

    static constexpr int invalidAnswerCode = -979;
    static constexpr int notMultistatusCode = -964;
    static constexpr int unauthorizedListingCode = -981;
    static constexpr int connectFailedCode = -983;
    static constexpr int folderConflictCode = -977;
};

namespace Ovelin {
using ::WebdavEntry;
using ::WebdavParser;
} // namespace Ovelin
