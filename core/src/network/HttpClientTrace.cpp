// The verbose transfer trace of HttpClient and its redaction.
#include "network/HttpClient.h"

#include "network/HttpRedaction.h"

#include <cctype>

namespace Ovelin {

namespace {

const char* tracePrefix(curl_infotype kind) {
    switch (kind) {
    case CURLINFO_TEXT:
        return "Text: ";
    case CURLINFO_HEADER_IN:
        return "HeaderIn: ";
    case CURLINFO_HEADER_OUT:
        return "HeaderOut: ";
    case CURLINFO_DATA_IN:
        return "DataIn: ";
    case CURLINFO_DATA_OUT:
        return "DataOut: ";
    default:
        // TLS records and anything else never reach the trace.
        return nullptr;
    }
}

bool containsIgnoreCase(const std::string& text, std::string_view word) {
    if (text.size() < word.size())
        return false;
    for (std::size_t pos = 0; pos + word.size() <= text.size(); ++pos) {
        std::size_t i = 0;
        while (i < word.size() && std::tolower(static_cast<unsigned char>(text[pos + i])) == word[i])
            ++i;
        if (i == word.size())
            return true;
    }
    return false;
}

} // namespace

int HttpClient::debugCallback(CURL* /*handle*/, curl_infotype kind, char* data, size_t size, void* trace) {
    const char* prefix = tracePrefix(kind);
    if (!trace || !data || size == 0 || !prefix)
        return 0;
    std::string chunk(data, size);
    while (!chunk.empty() && (chunk.back() == '\n' || chunk.back() == '\r'))
        chunk.pop_back();
    if (redactHeaderLine(kind, chunk))
        return 0;
    if (kind == CURLINFO_TEXT || kind == CURLINFO_DATA_IN || kind == CURLINFO_DATA_OUT)
        scrubJsonSecrets(chunk);
    // Form bodies, and query strings in request lines and redirect targets, carry codes and tokens too.
    HttpRedaction::scrubFormSecrets(chunk);
    tidyJson(chunk);
    std::string& text = *static_cast<std::string*>(trace);
    text += prefix;
    text += toPrintable(chunk);
    text += '\n';
    return 0;
}

bool HttpClient::redactHeaderLine(curl_infotype kind, std::string& text) {
    if (kind != CURLINFO_HEADER_IN && kind != CURLINFO_HEADER_OUT)
        return false;
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start != std::string::npos)
        text.erase(0, start);
    if (!text.empty()) {
        const std::size_t colon = text.find(':');
        if (colon != std::string::npos &&
            HttpRedaction::isRedactedHeaderName(std::string_view(text).substr(0, colon)))
            return true;
    }
    // An outgoing block with credentials is shown as one line; HTTP/2 writes header names in lower case.
    if (text.size() >= 14 && containsIgnoreCase(text, "authorization:")) {
        text = "Authorization: <redacted>";
        return false;
    }
    // Other listed headers (Cookie in an outgoing block) are dropped line by line.
    if (text.find('\n') != std::string::npos && !HttpRedaction::removeRedactedHeaderLines(text))
        return true;
    return false;
}

void HttpClient::scrubJsonSecrets(std::string& text) {
    HttpRedaction::scrubJsonSecrets(text);
}

void HttpClient::tidyJson(std::string& text) {
    HttpRedaction::tidyJson(text);
}

std::string HttpClient::toPrintable(const std::string& text) {
    return HttpRedaction::toPrintable(text);
}

} // namespace Ovelin
