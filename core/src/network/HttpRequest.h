#pragma once

#include "network/CurlOption.h"
#include "network/HttpMethod.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace Ovelin {

// One HTTP request, complete in itself: callers keep prepared requests and run them later.
class HttpRequest {
public:
    HttpRequest();

    void setHeaders(const std::unordered_map<std::string, std::string>& value) { headers = value; }
    std::unordered_map<std::string, std::string> getHeaders() const { return headers; }
    void setCurlOptions(std::vector<CurlOption> value) { curlOptions = std::move(value); }
    std::vector<CurlOption> getCurlOptions() const { return curlOptions; }
    void setUrl(const std::string& value) { url = value; }
    std::string getUrl() const { return url; }
    void setBody(const std::string& value) { body = value; }
    std::string getBody() const { return body; }
    // "sha256//" and the base64 SHA-256 hash of the server's public key; empty: no pin of its own.
    void setPinnedPublicKey(const std::string& value) { pinnedPublicKey = value; }
    const std::string& getPinnedPublicKey() const { return pinnedPublicKey; }
    // Milliseconds for the whole transfer; -1: no limit, but a transfer that stays below 30 bytes per
    // second for 60 seconds is abandoned.
    void setTimeout(std::int64_t value) { timeout = value; }
    std::int64_t getTimeout() const { return timeout; }
    // Milliseconds to establish the connection; -1: libcurl's default.
    void setConnectTimeout(std::int64_t value) { connectTimeout = value; }
    std::int64_t getConnectTimeout() const { return connectTimeout; }
    // The download target of a GET, the upload source of the other methods.
    void setFilePath(const std::string& value) { filePath = value; }
    std::string getFilePath() const { return filePath; }
    void setVerifySsl(bool value) { verifySsl = value; }
    bool isVerifySsl() const { return verifySsl; }
    // A CURLOPT_SSLVERSION value: 6 requires TLS 1.2 or later, 0 leaves libcurl's default.
    void setSslVersion(std::int32_t value) { sslVersion = value; }
    std::int32_t getSslVersion() const { return sslVersion; }
    void setMethod(HttpMethod value) { method = value; }
    HttpMethod getMethod() const { return method; }
    void setUserAgent(const std::string& value) { userAgent = value; }
    std::string getUserAgent() const { return userAgent; }
    // Collect the (redacted) transfer trace; it is attached to a failed response.
    void setDebug(bool value) { debug = value; }
    bool isDebug() const { return debug; }

    // Text for Debug log lines. Credential headers and secret body values are redacted.
    std::string toString() const;

private:
    std::unordered_map<std::string, std::string> headers;
    std::vector<CurlOption> curlOptions;
    std::string url;
    std::string body;
    std::string pinnedPublicKey;
    std::int64_t timeout = -1;
    std::int64_t connectTimeout = -1;
    std::string filePath;
    bool verifySsl = true;
    std::int32_t sslVersion = 6;
    HttpMethod method = HttpMethod::GET;
    std::string userAgent = "Mozilla/5.0 Ovelin";
    bool debug = false;
};

} // namespace Ovelin
