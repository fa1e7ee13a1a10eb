#include "sync/clients/WebdavParser.h"

#include "foundation/Logger.h"
#include "utils/DateUtils.h"
#include "utils/FileUtils.h"
#include "utils/StringUtils.h"

#include <tinyxml2.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <exception>

using Ovelin::HttpResponse;
using Ovelin::Logger;
using Ovelin::LogLevel;
using Ovelin::LogMessage;

namespace {

constexpr const char* kAuthenticationText =
    "The request has not been applied because it lacks valid authentication credentials for the target "
    "resource.";
constexpr const char* kNotFoundText =
    "The origin server did not find a current representation for the target "
    "resource or is not willing to disclose that one exists.";
constexpr const char* kMethodText = "Method Not Allowed";
constexpr const char* kExistsText = "The resource you tried to create already exists.";
constexpr const char* kUnavailableText =
    "Server error response code indicates that the server is not ready to handle the request.";
constexpr const char* kMissingText = "Required resource not found";
constexpr const char* kNoDetailText = "There went something wrong.";

// The body of a failed answer, or a general text when it is empty.
std::string fallbackText(const HttpResponse& response) {
    std::string body = response.getBody();
    return body.empty() ? std::string(kNoDetailText) : body;
}

std::string davName(const std::string& prefix, const char* local) {
    return prefix.empty() ? std::string(local) : prefix + ":" + local;
}

std::string elementText(const tinyxml2::XMLElement& element) {
    const char* text = element.GetText();
    return text ? std::string(text) : std::string();
}

bool isTransportFailure(int status) {
    return status == 7 || status == 35 || status == 56;
}

} // namespace

nlohmann::json WebdavEntry::toJson() const {
    nlohmann::json json = {
        {"id", id},
        {"etag", etag},
        {"size", static_cast<std::uint64_t>(size)},
        {"modified", static_cast<std::uint64_t>(modified)},
        {"revision", std::to_string(static_cast<std::uint64_t>(modified))},
        {"modifiedString", modifiedString},
        {"created", static_cast<std::uint64_t>(created)},
        {"path", path},
        {"name", name},
    };
    if (extension.empty()) {
        json["type"] = "folder";
    } else {
        json["type"] = "file";
        json["extension"] = extension;
    }
    return json;
}

int WebdavParser::parseStatusCode(const std::string& text) {
    const std::size_t space = text.find(' ');
    const std::string number = space == std::string::npos ? text : text.substr(space + 1);
    // atoi's reading without its undefined overflow: white space, a sign, digits.
    std::size_t pos = 0;
    while (pos < number.size() && std::isspace(static_cast<unsigned char>(number[pos])))
        ++pos;
    bool negative = false;
    if (pos < number.size() && (number[pos] == '+' || number[pos] == '-')) {
        negative = number[pos] == '-';
        ++pos;
    }
    long long value = 0;
    for (; pos < number.size() && std::isdigit(static_cast<unsigned char>(number[pos])); ++pos) {
        value = value * 10 + (number[pos] - '0');
        if (value > INT_MAX)
            return negative ? INT_MIN : INT_MAX;
    }
    return static_cast<int>(negative ? -value : value);
}

std::string WebdavParser::findDavPrefix(const tinyxml2::XMLDocument& document) {
    const tinyxml2::XMLElement* root = document.RootElement();
    if (!root)
        return {};
    for (const tinyxml2::XMLAttribute* attribute = root->FirstAttribute(); attribute;
         attribute = attribute->Next()) {
        if (std::string(attribute->Value()) != "DAV:")
            continue;
        const std::string name = attribute->Name();
        const std::size_t colon = name.rfind(':');
        return colon == std::string::npos ? std::string() : name.substr(colon + 1);
    }
    return {};
}

void WebdavParser::readPropstat(const std::string& href, const tinyxml2::XMLElement& propstat,
                                const std::string& prefix, std::vector<WebdavEntry>& entries) {
    const tinyxml2::XMLElement* status = propstat.FirstChildElement(davName(prefix, "status").c_str());
    if (!status)
        return;
    if (parseStatusCode(elementText(*status)) == 404)
        return;
    const tinyxml2::XMLElement* prop = propstat.FirstChildElement(davName(prefix, "prop").c_str());
    if (!prop)
        return;

    WebdavEntry entry;
    const std::string collectionName = davName(prefix, "collection");
    for (const tinyxml2::XMLElement* child = prop->FirstChildElement(); child;
         child = child->NextSiblingElement()) {
        const std::string name = child->Name();
        const char* text = child->GetText();
        if (name.find("creationdate") != std::string::npos) {
            if (text)
                entry.created = Ovelin::DateUtils::toEpochSeconds(text);
        } else if (name.find("getlastmodified") != std::string::npos) {
            if (text) {
                entry.modifiedString = text;
                entry.modified = Ovelin::DateUtils::toEpochSeconds(text);
            }
        } else if (name.find("getcontentlength") != std::string::npos) {
            entry.size = text ? std::strtoll(text, nullptr, 10) : 0;
        } else if (name.find("resourcetype") != std::string::npos) {
            if (child->FirstChildElement(collectionName.c_str()))
                entry.isCollection = true;
        } else if (name.find("getetag") != std::string::npos) {
            if (text)
                entry.etag = text;
        } else if (name.find("id") != std::string::npos) {
            if (text)
                entry.id = text;
        }
    }

    entry.path = href;
    if (entry.isCollection && href.find('/') == std::string::npos)
        entry.path += '/';
    const std::vector<std::string> segments = Ovelin::StringUtils::split(href, '/');
    entry.name = segments.empty() ? std::string("/") : segments.back();
    if (entry.name.find('.') != std::string::npos) {
        const std::vector<std::string> parts = Ovelin::StringUtils::split(entry.name, '.');
        entry.extension = parts.empty() ? std::string() : parts.back();
    }
    entries.push_back(std::move(entry));
}

void WebdavParser::readResponse(const tinyxml2::XMLElement& response, const std::string& prefix,
                                std::vector<WebdavEntry>& entries) {
    const tinyxml2::XMLElement* href = response.FirstChildElement(davName(prefix, "href").c_str());
    const tinyxml2::XMLElement* propstat = response.FirstChildElement(davName(prefix, "propstat").c_str());
    if (!href || !propstat)
        return;
    readPropstat(elementText(*href), *propstat, prefix, entries);
}

bool WebdavParser::readMultistatus(const std::string& body, std::vector<WebdavEntry>& entries) {
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (body.empty() || document.Parse(body.c_str()) != tinyxml2::XML_SUCCESS)
        return false;
    const tinyxml2::XMLElement* root = document.RootElement();
    // A document without a root element was read; it lists nothing.
    if (!root)
        return true;
    const std::string prefix = findDavPrefix(document);
    for (const tinyxml2::XMLElement* child = root->FirstChildElement(); child;
         child = child->NextSiblingElement())
        readResponse(*child, prefix, entries);
    return true;
}

nlohmann::json WebdavParser::parseResponseJson(const HttpResponse&) {
    return nullptr;
}

nlohmann::json WebdavParser::parseError(const HttpResponse&, int) {
    return nullptr;
}

nlohmann::json WebdavParser::parseUserInfo(const HttpResponse& response) {
    const int status = response.getStatusCode();
    if (response.hasError()) {
        return {{"error_code", status},
                {"error_string", status == 401   ? std::string(kAuthenticationText)
                                 : status == 405 ? std::string(kMethodText)
                                                 : fallbackText(response)},
                {"requestingUrl", response.getUrl()},
                {"error_state", 3}};
    }
    std::vector<WebdavEntry> entries;
    if (!readMultistatus(response.getBody(), entries) && status == 200) {
        return {{"error_code", notMultistatusCode},
                {"error_string", kMissingText},
                {"requestingUrl", response.getUrl()},
                {"error_state", 3}};
    }
    return nlohmann::json::object();
}

nlohmann::json WebdavParser::parseFileMeta(const HttpResponse& response) {
    const int status = response.getStatusCode();
    if (response.hasError()) {
        return {{"error_code", status},
                {"result", false},
                {"error_string", status == 401   ? std::string(kAuthenticationText)
                                 : status == 405 ? std::string(kMethodText)
                                                 : fallbackText(response)},
                {"requestingUrl", response.getUrl()},
                {"error_state", 4}};
    }
    std::vector<WebdavEntry> entries;
    readMultistatus(response.getBody(), entries);
    if (!entries.empty())
        return entries.front().toJson();
    return {{"error_code", 404},
            {"result", false},
            {"error_string", kMissingText},
            {"requestingUrl", response.getUrl()},
            {"error_state", 4}};
}

nlohmann::json WebdavParser::parseFolderMeta(const HttpResponse& response) {
    const int status = response.getStatusCode();
    if (response.hasError()) {
        return {{"error_code", status == 401 ? unauthorizedListingCode : status},
                {"result", false},
                {"error_string", status == 401 ? std::string(kAuthenticationText) : fallbackText(response)},
                {"requestingUrl", response.getUrl()},
                {"error_state", 5}};
    }
    std::vector<WebdavEntry> entries;
    readMultistatus(response.getBody(), entries);
    nlohmann::json meta = nlohmann::json::array();
    for (const WebdavEntry& entry : entries)
        meta.push_back(entry.toJson());
    return {{"result", true}, {"meta", std::move(meta)}};
}

nlohmann::json WebdavParser::parseCreateFolder(const HttpResponse& response) {
    const int status = response.getStatusCode();
    if (response.hasError()) {
        std::string text;
        if (status == 401)
            text = kAuthenticationText;
        else if (status == 405)
            text = kExistsText;
        else if (status != 409)
            text = fallbackText(response);
        return {{"error_code", status == 409 ? folderConflictCode : status},
                {"error_string", text},
                {"requestingUrl", response.getUrl()},
                {"result", false},
                {"error_state", 6}};
    }
    return {{"result", true}, {"responsehttpcode", status}, {"error_state", 6}};
}

nlohmann::json WebdavParser::parseDownload(const HttpResponse& response) {
    const int status = response.getStatusCode();
    if (response.hasError()) {
        std::string text;
        if (isTransportFailure(status))
            text.clear();
        else if (status == 401)
            text = kAuthenticationText;
        else if (status == 404)
            text = kNotFoundText;
        else
            text = fallbackText(response);
        return {{"result", false},
                {"error_code", isTransportFailure(status) ? connectFailedCode : status},
                {"error_string", text},
                {"requestingUrl", response.getUrl()},
                {"error_state", 7}};
    }
    return {{"result", true},
            {"error_code", status},
            {"error_string", ""},
            {"requestingUrl", response.getUrl()},
            {"error_state", 7}};
}

nlohmann::json WebdavParser::parseUpload(const HttpResponse& response) {
    const int status = response.getStatusCode();
    if (response.hasError()) {
        return {{"error_code", status},
                {"error_string", status == 401   ? std::string(kAuthenticationText)
                                 : status == 503 ? std::string(kUnavailableText)
                                                 : fallbackText(response)},
                {"requestingUrl", response.getUrl()},
                {"error_state", 8}};
    }
    // Only a transfer into a local file leaves its path on the response, so an
    // upload answer usually carries no revision and the caller asks for one.
    const std::string path = response.getFilePath();
    const std::int64_t time = path.empty() ? 0 : Ovelin::FileUtils::getLastModifiedTime(path);
    if (Logger::isLevelEnabled(LogLevel::Debug)) {
        LogMessage(LogLevel::Debug, "WebDavResponseParser")
            .append("WebdavParser::parseUpload")
            .append("uploaded:")
            .append(path)
            .append("time")
            .append(time);
    }
    return {{"revision", time != 0 ? std::to_string(time) : std::string()}};
}

nlohmann::json WebdavParser::parseDelete(const HttpResponse& response) {
    const int status = response.getStatusCode();
    if (response.hasError()) {
        return {{"error_code", status},
                {"error_string", status == 401 ? std::string(kAuthenticationText) : fallbackText(response)},
                {"error_state", 9}};
    }
    return {{"responsehttpcode", status}, {"error_state", 9}};
}

nlohmann::json WebdavParser::parseAdaptor(const HttpResponse& response, int state) {
    if (Logger::isLevelEnabled(LogLevel::Debug)) {
        LogMessage(LogLevel::Debug, "WebdavParser")
            .append("WebdavParser::parseAdaptor")
            .append(" : ")
            .append(state)
            .append(" : ")
            .append(response.toString());
    }
    try {
        switch (state) {
        case 0:
        case 1:
        case 3:
        case 10:
            return parseUserInfo(response);
        case 4:
            return parseFileMeta(response);
        case 5:
            return parseFolderMeta(response);
        case 6:
            return parseCreateFolder(response);
        case 7:
            return parseDownload(response);
        case 8:
            return parseUpload(response);
        case 9:
            return parseDelete(response);
        default:
            break;
        }
    } catch (const std::exception& e) {
        return {{"error_code", invalidAnswerCode},
                {"error_string", e.what()},
                {"requestingUrl", response.getUrl()},
                {"error_state", state}};
    }
    nlohmann::json result;
    if (Logger::isLevelEnabled(LogLevel::Debug)) {
        LogMessage(LogLevel::Debug, "WebDavResponseParser")
            .append("WebdavParser::parseAdaptor")
            .append(response.getBody())
            .append("Result for state: ")
            .append(state)
            .append(",json :\n")
            .append(result.dump());
    }
    return result;
}
