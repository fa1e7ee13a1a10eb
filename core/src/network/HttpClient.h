#pragma once

#include "network/HttpRequest.h"
#include "network/HttpResponse.h"

#include <curl/curl.h>

#include <cstdio>
#include <string>

namespace Ovelin {

// Carries the core's requests to the network: one synchronous libcurl easy transfer per call, on the
// caller's thread, under the process-wide NetConfig (CA file, proxy, pinned keys). Failures of every kind
// come back in the response; nothing is thrown for them.
//
// Negative status codes of the client's own:
//   -1   the application is quitting (before or right after the transfer)
//   -987 the download file cannot be created
//   -988 the upload file cannot be opened or read
//   -989 the finished download cannot be moved into place
class HttpClient {
public:
    static constexpr int exitingStatus = -1;
    static constexpr int downloadFileStatus = -987;
    static constexpr int uploadFileStatus = -988;
    static constexpr int replaceFileStatus = -989;

    static HttpResponse performQuery(const HttpRequest& request);

    // Sets the CA certificate file and the proxy (manual, or the system's for this URL) on a handle.
    static void baseHandle(const std::string& url, CURL* handle);

    // Percent-escapes with libcurl: letters, digits and - . _ ~ stay, every other byte becomes %XX.
    static std::string urlEscape(const std::string& text);

    // The origin under which NetConfig keeps a pin for this URL: "https://" and the host, with ":port"
    // when the URL names a port. A URL without "://" is read as https.
    static std::string pinKeyForUrl(const std::string& url);

    // Transfer callbacks.
    static size_t writeToString(char* data, size_t size, size_t count, void* text);
    static size_t writeToFile(char* data, size_t size, size_t count, void* file);
    static size_t readFromFile(char* buffer, size_t size, size_t count, void* file);
    static int restartRead(CURL* handle, int command, void* file);

    // Trace: every chunk of libcurl's verbose output is redacted and appended as one line.
    static int debugCallback(CURL* handle, curl_infotype kind, char* data, size_t size, void* trace);
    // May rewrite a header chunk in place; true means the chunk is dropped.
    static bool redactHeaderLine(curl_infotype kind, std::string& text);
    static void scrubJsonSecrets(std::string& text);
    static void tidyJson(std::string& text);
    static std::string toPrintable(const std::string& text);

    // Fills headers (first value of each name wins, across redirects), effective URL and status.
    static void collectResponse(CURL* handle, HttpResponse& response, const std::string& headerText);
};

} // namespace Ovelin
