#include "sync/clients/WebdavSdk.h"

#include "foundation/Logger.h"
#include "network/HttpClient.h"
#include "sync/clients/WebdavParser.h"
#include "sync/cloud/ParserState.h"
#include "url/UrlUtils.h"
#include "utils/FileUtils.h"

namespace Ovelin {

namespace {

// libcurl option numbers, fixed by its ABI.
constexpr int kOptCookie = 10022;
constexpr int kOptUsername = 10173;
constexpr int kOptPassword = 10174;
constexpr int kOptTcpKeepAlive = 213;
constexpr int kOptHttpVersion = 84;
constexpr int kOptHttpAuth = 107;
constexpr int kOptUpload = 46;
constexpr int kOptInFileSizeLarge = 30115;

constexpr const char* kProbeOrder[] = {"2", "64", "1", "-17"};

void logDebug(const char* context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

} // namespace

std::string authTypeToText(int type) {
    switch (type) {
    case WebDAVAuthBearer:
        return "64";
    case WebDAVAuthBasic:
        return "1";
    case WebDAVAuthAny:
        return "-17";
    default:
        return "2";
    }
}

WebDAVAuthType authTypeFromText(const std::string& text) {
    if (text == "2")
        return WebDAVAuthDigest;
    if (text == "64")
        return WebDAVAuthBearer;
    if (text == "1")
        return WebDAVAuthBasic;
    return WebDAVAuthAny;
}

std::string WebdavSdk::getAuthType() const {
    return getWebDAVAuth().authType;
}

std::string WebdavSdk::getPinnedCertHash() const {
    return getWebDAVAuth().pinnedCertHash;
}

bool WebdavSdk::getVerifySsl() const {
    return getWebDAVAuth().verifySSLCert;
}

std::vector<CurlOption> WebdavSdk::getDefaultCurlOptions() const {
    const WebDAVAuth auth = getWebDAVAuth();
    std::vector<CurlOption> options = {
        {kOptCookie, "WebDAVClient=TRUE", CurlOption::Text},
        {kOptUsername, auth.username, CurlOption::Text},
        {kOptPassword, std::string(auth.password.data(), auth.password.size()), CurlOption::Text},
        {kOptTcpKeepAlive, "1L", CurlOption::IntLong},
        // HTTP/1.1 for every request, downloads included.
        {kOptHttpVersion, "2", CurlOption::Long},
    };
    if (!auth.authType.empty())
        options.push_back({kOptHttpAuth, auth.authType, CurlOption::Long});
    return options;
}

std::string WebdavSdk::itemUrl(const std::string& path) const {
    std::string url = baseUrl + kAppFolder;
    if (!path.empty() && path.front() != '/')
        url += '/';
    return url + path;
}

HttpRequest WebdavSdk::makeRequest(const std::string& url, HttpMethod method,
                                   const std::unordered_map<std::string, std::string>& headers,
                                   std::vector<CurlOption> options) const {
    const WebDAVAuth auth = getWebDAVAuth();
    HttpRequest request;
    request.setSslVersion(0);
    request.setUrl(url);
    request.setMethod(method);
    request.setHeaders(headers);
    request.setCurlOptions(std::move(options));
    request.setVerifySsl(auth.verifySSLCert);
    if (!auth.pinnedCertHash.empty())
        request.setPinnedPublicKey("sha256//" + auth.pinnedCertHash);
    return request;
}

HttpRequest WebdavSdk::createFolderReq(const std::string& name) {
    const std::string url = baseUrl + UrlUtils::percentEncode(name) + "/";
    logDebug("Ovelin::WebdavSdk::createFolderReq", url);
    return makeRequest(url, HttpMethod::MKCOL, {}, getDefaultCurlOptions());
}

HttpRequest WebdavSdk::folderMetaReq(const std::string&) {
    logDebug("Ovelin::WebdavSdk::folderMetaReq", baseUrl);
    return makeRequest(baseUrl, HttpMethod::PROPFIND, {{"depth", "1"}}, getDefaultCurlOptions());
}

HttpRequest WebdavSdk::fileMetaReq(const std::string& path) {
    const std::string url = itemUrl(path);
    logDebug("Ovelin::WebdavSdk::fileMetaReq", url);
    return makeRequest(url, HttpMethod::PROPFIND, {{"depth", "1"}}, getDefaultCurlOptions());
}

HttpRequest WebdavSdk::downloadReq(const std::string& path, const std::string& localPath) {
    const std::string url = itemUrl(path);
    logDebug("Ovelin::WebdavSdk::downloadReq", url);
    HttpRequest request = makeRequest(url, HttpMethod::GET, {}, getDefaultCurlOptions());
    request.setFilePath(localPath);
    return request;
}

HttpRequest WebdavSdk::uploadReq(const std::string& localPath, const std::string& path) {
    const std::string url = itemUrl(path);
    logDebug("Ovelin::WebdavSdk::uploadReq", url);
    const std::int64_t size = FileUtils::getFileSize(localPath);
    const std::string sizeText = std::to_string(size > 0 ? static_cast<std::uint64_t>(size) : 0);
    std::vector<CurlOption> options = getDefaultCurlOptions();
    options.push_back({kOptUpload, "1L", CurlOption::IntLong});
    options.push_back({kOptInFileSizeLarge, sizeText, CurlOption::OffsetT});
    HttpRequest request = makeRequest(url, HttpMethod::PUT_UPLOAD,
                                      {{"depth", "1"}, {"Content-Length", sizeText}}, std::move(options));
    request.setFilePath(localPath);
    return request;
}

HttpRequest WebdavSdk::deleteReq(const std::string& path) {
    const std::string url = itemUrl(path);
    logDebug("Ovelin::WebdavSdk::deleteReq", url);
    return makeRequest(url, HttpMethod::DELETE, {{"depth", "1"}}, getDefaultCurlOptions());
}

HttpRequest WebdavSdk::refreshAuthReq() {
    logDebug("Ovelin::WebdavSdk::refreshAuthReq", "NOT SUPPORTED....");
    return HttpRequest();
}

HttpRequest WebdavSdk::httpAuthRequest(const std::string& authType) {
    std::vector<CurlOption> options = getDefaultCurlOptions();
    options.push_back({kOptHttpAuth, authType, CurlOption::Long});
    return makeRequest(baseUrl, HttpMethod::PROPFIND, {{"depth", "1"}}, std::move(options));
}

std::optional<WebDAVAuthType> WebdavSdk::getHTTPAuthType() {
    const std::string stored = getAuthType();
    if (!stored.empty())
        return authTypeFromText(stored);
    WebdavParser parser;
    for (const char* type : kProbeOrder) {
        logDebug("Ovelin::WebdavSdk::getHTTPAuthType", std::string("trying type ") + type);
        const HttpResponse response = HttpClient::performQuery(httpAuthRequest(type));
        const nlohmann::json parsed = parser.parseAdaptor(response, ParserState::UserInfo);
        int errorCode = -1;
        if (parsed.is_object()) {
            auto code = parsed.find("error_code");
            if (code != parsed.end() && code->is_number())
                errorCode = code->get<int>();
        }
        if (response.getStatusCode() == 200 && errorCode == WebdavParser::notMultistatusCode) {
            // The address answers, but not as a WebDAV server: no other scheme will change that.
            lastStatusCode = 200;
            return std::nullopt;
        }
        if (!response.hasError())
            return authTypeFromText(type);
        lastStatusCode = response.getStatusCode();
    }
    return std::nullopt;
}

nlohmann::json WebdavSdk::checkWebDAVServer() {
    logDebug("Ovelin::WebdavSdk::checkWebDAVServer", baseUrl);
    nlohmann::json result = nlohmann::json::object();
    const std::optional<WebDAVAuthType> type = getHTTPAuthType();
    if (!type) {
        int code = lastStatusCode.exchange(0);
        if (code == 401 || code == 403 || code == 94)
            code = -970;
        else if (code == 200)
            code = 6;
        result["error"] = "Cannot determine Auth Type for WebDAV";
        result["error_code"] = code;
        result["error_string"] = "Cannot determine Auth Type for WebDAV";
        logDebug("Ovelin::WebdavSdk::checkWebDAVServer", result.dump());
        return result;
    }

    const std::string typeText = authTypeToText(*type);
    WebDAVAuth auth = getWebDAVAuth();
    auth.authType = typeText;
    AuthInfo info;
    info.webdav = auth;
    setAuthInfo(info);

    WebdavParser parser;
    const nlohmann::json listing =
        parser.parseAdaptor(HttpClient::performQuery(folderMetaReq(std::string())), ParserState::FolderMeta);
    if (listing.is_null()) {
        result["result"] = false;
        result["error"] = "WebDAV server sent an invalid response.";
        result["error_code"] = WebdavParser::invalidAnswerCode;
    } else if (listing.is_object() && listing.contains("error_code")) {
        result["result"] = false;
        result["error"] = "Invalid username or password.";
        result["error_code"] = listing["error_code"].get<int>();
        auto text = listing.find("error_string");
        if (text != listing.end() && text->is_string())
            result["error_string"] = *text;
    }
    result["type"] = typeText;
    logDebug("Ovelin::WebdavSdk::checkWebDAVServer", result.dump());
    return result;
}

} // namespace Ovelin
