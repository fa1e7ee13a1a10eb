#pragma once

#include "network/CurlOption.h"
#include "network/HttpRequest.h"
#include "sync/cloud/CloudSDK.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Ovelin {

// The HTTP authentication scheme of a WebDAV login, as an index; stored and
// sent as the decimal text of the HTTP library's auth bitmask.
enum WebDAVAuthType : int {
    WebDAVAuthDigest = 0, // "2"
    WebDAVAuthBearer = 1, // "64"
    WebDAVAuthBasic = 2,  // "1"
    WebDAVAuthAny = 3,    // "-17": the library settles the scheme with the server
};

// Index 1, 2 and 3 give their text; anything else gives "2".
std::string authTypeToText(int type);
// "2", "64" and "1" give their index; every other text gives WebDAVAuthAny.
WebDAVAuthType authTypeFromText(const std::string& text);

// Request builder of plain WebDAV servers, Nextcloud and the Wi-Fi sync
// server. The base URL ends in "/"; the program's items live below
// base + "Ovelin". The login travels as HTTP library options (user name,
// password, auth bitmask), read from the AuthManager for every request, never
// as a header of our own. Each owner has its own instance; no lock.
class WebdavSdk : public CloudSDK {
public:
    using CloudSDK::CloudSDK;

    static constexpr const char* kAppFolder = "Ovelin";

    // MKCOL of base + the percent-encoded name + "/".
    HttpRequest createFolderReq(const std::string& name) override;
    // PROPFIND of the base URL, depth 1; the folder does not reach the request.
    HttpRequest folderMetaReq(const std::string& folder) override;
    HttpRequest fileMetaReq(const std::string& path) override;
    HttpRequest downloadReq(const std::string& path, const std::string& localPath) override;
    // Streams the local file; its size goes into "Content-Length" ("0" when it cannot be read).
    HttpRequest uploadReq(const std::string& localPath, const std::string& path) override;
    HttpRequest deleteReq(const std::string& path) override;
    // Not supported: an empty request.
    HttpRequest refreshAuthReq() override;

    // PROPFIND of the base URL with this auth bitmask text.
    HttpRequest httpAuthRequest(const std::string& authType);
    // The stored type when the credential has one; otherwise the first scheme
    // the server accepts, trying "2", "64", "1", "-17". None when none works.
    std::optional<WebDAVAuthType> getHTTPAuthType();
    // Settles and stores the auth scheme, then lists the base URL:
    //   {"type"} on success;
    //   {"result": false, "error", "error_code", ["error_string"], "type"} when the listing fails;
    //   {"error", "error_code", "error_string"} when no scheme was accepted.
    nlohmann::json checkWebDAVServer();

    std::vector<CurlOption> getDefaultCurlOptions() const;
    std::string getAuthType() const;
    std::string getPinnedCertHash() const;
    bool getVerifySsl() const;

    // base + "Ovelin", then "/" unless the path is empty or begins with one, then the path.
    std::string itemUrl(const std::string& path) const;

private:
    HttpRequest makeRequest(const std::string& url, HttpMethod method,
                            const std::unordered_map<std::string, std::string>& headers,
                            std::vector<CurlOption> options) const;

    // Status of the last probe that found no scheme; read and reset by
    // checkWebDAVServer. Atomic: an adaptor's metadata queries may check the
    // server from several worker threads.
    std::atomic<int> lastStatusCode{0};
};

} // namespace Ovelin
