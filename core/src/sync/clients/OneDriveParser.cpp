#include "sync/clients/OneDriveParser.h"

#include "sync/clients/OneDriveParserSupport.h"
#include "sync/cloud/ParserSupport.h"

#include "foundation/Logger.h"
#include "utils/DateUtils.h"

#include <cstdint>
#include <string>

namespace Ovelin {

namespace {

using json = nlohmann::json;

using namespace OneDriveParserSupport;

std::string textOr(const json& object, const char* key, const std::string& fallback = {}) {
    return text(object, key, fallback);
}

// Numbers are read as 32-bit integers: a boolean gives 0 or 1, a float is truncated, anything else
// raises the JSON library's type error.
std::int32_t numberOr(const json& object, const char* key, std::int32_t fallback) {
    if (!object.is_object())
        return object.value(key, fallback); // raises the type error of a value that is no object
    const auto found = object.find(key);
    return found == object.end() ? fallback : found->get<std::int32_t>();
}

std::int32_t requiredNumber(const json& object, const char* key) {
    return required(object, key).get<std::int32_t>();
}

std::uint64_t expiryFrom(std::int32_t expiresIn) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(currentTimeSeconds()) + expiresIn);
}

// The first hash the item's file member holds: SHA-1, then quick-XOR, then SHA-256.
std::string contentHash(const json& item, bool strict) {
    const auto file = item.find("file");
    if (file == item.end())
        return {};
    (void)file->get_ref<const json::object_t&>(); // a file member that is no object raises the type error
    const auto hashes = file->find("hashes");
    if (hashes == file->end() || !hashes->is_object())
        return {};
    for (const char* name : {"sha1Hash", "quickXorHash", "sha256Hash"}) {
        if (hashes->contains(name))
            return strict ? hashes->at(name).get<std::string>() : textOr(*hashes, name);
    }
    return {};
}

void writeModified(json& reply, const std::string& stamp, bool asUnsigned) {
    const std::int64_t seconds = DateUtils::toEpochSeconds(stamp);
    if (asUnsigned)
        reply["modified"] = static_cast<std::uint64_t>(seconds);
    else
        reply["modified"] = seconds;
    reply["revision"] = std::to_string(seconds);
    reply["modifiedString"] = stamp;
}

void writeParent(json& reply, const json& item) {
    const json parent = item.value("parentReference", json::object());
    reply["app_folder_id"] = textOr(parent, "id");
    reply["path"] = textOr(parent, "path");
}

} // namespace

json OneDriveParser::parseAdaptor(const HttpResponse& response, int state) {
    if (response.hasError()) {
        if (Logger::isLevelEnabled(LogLevel::Debug))
            LogMessage(LogLevel::Debug, "OneDriveParser::parseAdaptor").append("ERROR for state ").append(state);
        return parseError(response, state);
    }
    switch (state) {
    case 0:
        return parseAuthTokenFromCode(response);
    case 1:
        return parseRefreshAuth(response);
    case 3:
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
        return parseError(response, state);
    }
}

json OneDriveParser::parseResponseJson(const HttpResponse& response) {
    return ParserSupport::parseBodyJsonOrEmpty(response, "OneDriveParser::parseResponseJson");
}

json OneDriveParser::parseAuthTokenFromCode(const HttpResponse& response) {
    const json answer = parseResponseJson(response);
    return {{"access_token", required(answer, "access_token").get<std::string>()},
            {"refresh_token", required(answer, "refresh_token").get<std::string>()},
            {"epoch_expires_in", expiryFrom(numberOr(answer, "expires_in", -1))}};
}

json OneDriveParser::parseRefreshAuth(const HttpResponse& response) {
    const json answer = parseResponseJson(response);
    const bool result = answer.is_object() && answer.contains("access_token") && answer.contains("refresh_token");
    const std::int32_t expiresIn = numberOr(answer, "expires_in", -1);
    return {{"access_token", textOr(answer, "access_token")},
            {"refresh_token", textOr(answer, "refresh_token")},
            {"epoch_expires_in", expiryFrom(expiresIn)},
            {"result", result}};
}

json OneDriveParser::parseUserInfo(const HttpResponse& response) {
    const json answer = parseResponseJson(response);
    std::string mail = optionalText(answer, "mail");
    std::string principal = optionalText(answer, "userPrincipalName");
    if (mail.empty())
        mail = principal;
    if (principal.empty())
        principal = mail;
    return {{"email", mail},
            {"principal_name", principal},
            {"user_id", optionalText(answer, "id")},
            {"username", optionalText(answer, "displayName")}};
}

json OneDriveParser::parseFileMeta(const HttpResponse& response) {
    const json answer = parseResponseJson(response);
    json reply;
    reply["@odata.nextLink"] = textOr(answer, "@odata.nextLink");
    bool found = false;
    for (const json& item : answer.value("value", json::array())) {
        const std::string name = textOr(item, "name");
        if (name != "vault.ovelindbsync")
            continue;
        found = true;
        reply["id"] = textOr(item, "id");
        reply["name"] = name;
        writeParent(reply, item);
        reply["size"] = numberOr(item, "size", 0);
        reply["type"] = "file";
        reply["content_hash"] = contentHash(item, false);
        writeModified(reply, textOr(item, "lastModifiedDateTime"), true);
    }
    if (!found) {
        reply["error"] = "404";
        reply["error_code"] = 404;
        reply["error_string"] = "File not found";
        reply["error_state"] = 4;
        reply["result"] = false;
    }
    return reply;
}

json OneDriveParser::parseFolderMeta(const HttpResponse& response) {
    const json answer = parseResponseJson(response);
    json reply;
    reply["name"] = required(answer, "name").get<std::string>();
    reply["id"] = required(answer, "id").get<std::string>();
    const auto folder = answer.find("folder");
    reply["type"] = folder != answer.end() && folder->is_object() ? "folder" : "file";
    reply["size"] = requiredNumber(answer, "size");
    const std::string stamp = textOr(answer.value("fileSystemInfo", json::object()), "lastModifiedDateTime");
    reply["modifiedString"] = stamp;
    reply["modified"] = DateUtils::toEpochSeconds(stamp);
    return reply;
}

json OneDriveParser::parseCreateFolder(const HttpResponse& response) {
    const json answer = parseResponseJson(response);
    const bool missing = !answer.is_object() || (!answer.contains("name") && !answer.contains("id"));
    bool exists = false;
    if (answer.is_object() && answer.contains("error"))
        exists = textOr(answer.value("error", json::object()), "code") == "nameAlreadyExists";
    if (missing)
        return {{"error", "Cannot find required keys in response JSON"}, {"error_state", 6}, {"result", false}};
    json reply;
    if (!exists) {
        reply["name"] = textOr(answer, "name");
        reply["id"] = textOr(answer, "id");
    }
    reply["result"] = true;
    return reply;
}

json OneDriveParser::parseDownload(const HttpResponse& response) {
    return parseResponseJson(response);
}

json OneDriveParser::parseUpload(const HttpResponse& response) {
    const json answer = parseResponseJson(response);
    json reply;
    reply["id"] = required(answer, "id").get<std::string>();
    reply["name"] = required(answer, "name").get<std::string>();
    if (answer.contains("folder")) {
        reply["type"] = "folder";
    } else {
        reply["size"] = requiredNumber(answer, "size");
        reply["type"] = "file";
        reply["content_hash"] = contentHash(answer, true);
    }
    writeParent(reply, answer);
    writeModified(reply, required(answer, "lastModifiedDateTime").get<std::string>(), true);
    return reply;
}

json OneDriveParser::parseDelete(const HttpResponse& response) {
    if (response.getStatusCode() == 204)
        return {{"result", true}};
    return {{"error_code", response.getStatusCode()}, {"error_state", 9}};
}

json OneDriveParser::parseError(const HttpResponse& response, int state) {
    const std::string body = response.getBody();
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, "OneDriveParser::parseError").append("68" + body);
    const json parsed = json::parse(body, nullptr, false);
    int code = response.getStatusCode();
    json reply = json::object();
    if (parsed.is_object() && parsed.contains("error")) {
        const json& error = parsed["error"];
        if (error.is_object()) {
            std::string reason;
            if (error.contains("code") && error["code"].is_string()) {
                reply["code"] = error["code"];
                reason = error["code"].get<std::string>();
                // Graph's answer when the account lacks the access the program needs.
                if (reason == "UnknownError")
                    code = -958;
            }
            if (error.contains("message") && error["message"].is_string())
                reply["message"] = error["message"];
            const auto inner = error.find("innerError");
            if (inner != error.end() && !inner->is_null() && !inner->empty()) {
                const std::string innerCode = textOr(*inner, "code");
                if (!innerCode.empty())
                    reason = innerCode;
            }
            reply["errorReason"] = reason;
        } else if (error.is_string()) {
            reply["message"] = error;
        }
        reply["error_code"] = code;
        reply["error"] = code;
        reply["error_state"] = state;
        return reply;
    }
    if (!response.getDebugLog().empty())
        reply["error_details"] = response.getDebugLog();
    reply["error_code"] = code;
    reply["error_string"] = body;
    reply["error_state"] = state;
    reply["result"] = false;
    return reply;
}

} // namespace Ovelin
