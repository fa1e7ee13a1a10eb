#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace Ovelin {

// What came back for one HttpRequest. statusCode is the HTTP status of a completed transfer, a libcurl
// result (1 to 99) when the transfer failed, or a negative code of the client's own.
class HttpResponse {
public:
    HttpResponse() = default;
    // A failure reported in the response form without a transfer.
    HttpResponse(std::int32_t statusCode, const std::string& body);

    void setUrl(const std::string& value) { url = value; }
    std::string getUrl() const { return url; }
    void setHeaders(const std::unordered_map<std::string, std::string>& value);
    std::unordered_map<std::string, std::string> getHeaders() const { return headers; }
    // The value stored under exactly this name, trimmed; empty when absent.
    std::string getHeader(const std::string& name) const;
    void setStatusCode(std::int32_t value) { statusCode = value; }
    std::int32_t getStatusCode() const { return statusCode; }
    void setBody(const std::string& value) { body = value; }
    std::string getBody() const { return body; }
    void setFilePath(const std::string& value) { filePath = value; }
    std::string getFilePath() const { return filePath; }
    void setDebugLog(const std::string& value) { debugLog = value; }
    const std::string& getDebugLog() const { return debugLog; }

    // Negative, 1 to 99, or 400 to 599.
    bool hasError() const;

    // Text for Debug log lines. Values of credential headers are redacted.
    std::string toString() const;

private:
    std::string url;
    std::unordered_map<std::string, std::string> headers;
    std::int32_t statusCode = 0;
    std::string body;
    std::string filePath;
    std::string debugLog;
};

} // namespace Ovelin
