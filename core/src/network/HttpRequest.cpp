#include "network/HttpRequest.h"

#include "network/HttpRedaction.h"

namespace Ovelin {

HttpRequest::HttpRequest() = default;

std::string HttpRequest::toString() const {
    std::string text = "HttpRequest::";
    text += "\nUrl : ";
    std::string shownUrl = url;
    HttpRedaction::scrubFormSecrets(shownUrl);
    text += shownUrl;
    if (!body.empty()) {
        text += "\nBody : ";
        text += HttpRedaction::redactBody(body);
    }
    text += "\nTimout : ";
    text += std::to_string(timeout);
    for (const auto& [name, value] : headers) {
        text += "\nHeader : \n";
        text += name;
        text += ": ";
        text += HttpRedaction::isRedactedHeaderName(name) ? std::string("<redacted>") : value;
        text += "\n\n";
    }
    return text;
}

} // namespace Ovelin
