#include "network/HttpResponse.h"

#include "network/HttpRedaction.h"
#include "utils/StringUtils.h"

namespace Ovelin {

HttpResponse::HttpResponse(std::int32_t statusCode, const std::string& body)
    : statusCode(statusCode), body(body) {}

void HttpResponse::setHeaders(const std::unordered_map<std::string, std::string>& value) {
    headers.clear();
    headers.insert(value.begin(), value.end());
}

std::string HttpResponse::getHeader(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : StringUtils::trim(it->second);
}

bool HttpResponse::hasError() const {
    return statusCode < 0 || (statusCode >= 1 && statusCode <= 99) ||
           (statusCode >= 400 && statusCode <= 599);
}

std::string HttpResponse::toString() const {
    std::string text = "Http Response String";
    text += "\nUrl : ";
    std::string shownUrl = url;
    HttpRedaction::scrubFormSecrets(shownUrl);
    text += shownUrl;
    text += "\nBody : ";
    text += HttpRedaction::redactBody(body);
    text += "\nHtppStatus Code : ";
    text += std::to_string(statusCode);
    text += "\nIs File object Available : ";
    text += filePath.empty() ? "0" : "1";
    text += "\nResponse header size : ";
    text += std::to_string(headers.size());
    text += "\nDebug Log : ";
    text += debugLog;
    text += "\n------HEADERS------\n";
    for (const auto& [name, value] : headers) {
        text += name;
        text += " : ";
        text += HttpRedaction::isRedactedHeaderName(name) ? std::string("<redacted>") : value;
        text += "\n";
    }
    return text;
}

} // namespace Ovelin
