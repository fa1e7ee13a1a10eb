#include "nmhost/src/Response.h"

#include "nmhost/src/JsonStringEscaper.h"

namespace Ovelin::NmHost {

std::string Response::toJson() const {
    std::string json = Success ? "{\"success\":true" : "{\"success\":false";
    if (Port != 0) {
        json += ",\"port\":";
        json += std::to_string(Port);
    }
    if (!Message.empty()) {
        json += ",\"message\":";
        JsonStringEscaper::appendQuoted(json, Message);
    }
    json += '}';
    return json;
}

} // namespace Ovelin::NmHost
