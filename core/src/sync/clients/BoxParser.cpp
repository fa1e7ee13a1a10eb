#include "sync/clients/BoxParser.h"

#include "foundation/Logger.h"
#include "sync/cloud/ParserSupport.h"
#include "utils/DateUtils.h"

#include <cstdint>
#include <string>

namespace Ovelin {

using nlohmann::json;

namespace {

void logDebug(const char* context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

// A member the result cannot do without: an absent one reads as null, so the
// conversion that follows throws the JSON library's type error; a body that is
// not an object throws as well.
json required(const json& object, const char* key) {
    if (!object.is_object())
        return object.at(key);
    auto found = object.find(key);
    return found == object.end() ? json() : *found;
}

std::uint64_t expiryFrom(const json& body) {
    const std::int32_t expiresIn = body.value("expires_in", std::int32_t{-1});
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(currentTimeSeconds()) + expiresIn);
}

// "modified", "revision" (its decimal text) and "modifiedString" from "modified_at".
void addModified(const json& entry, json& result) {
    const std::string modifiedAt = required(entry, "modified_at").get<std::string>();
    const std::int64_t modified = DateUtils::toEpochSeconds(modifiedAt);
    result["modified"] = modified;
    result["revision"] = std::to_string(modified);
    result["modifiedString"] = modifiedAt;
}

std::string asText(const json& value) {
    return value.is_string() ? value.get<std::string>() : value.dump();
}

} // namespace

json BoxParser::parseAdaptor(const HttpResponse& response, int state) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, "Ovelin::BoxParser::parseAdaptor").append("For state :").append(state);
    if (response.hasError()) {
        if (Logger::isLevelEnabled(LogLevel::Debug))
            LogMessage(LogLevel::Debug, "Ovelin::BoxParser::parseAdaptor")
                .append("ERROR for state")
                .append(state);
        return parseError(response, state);
    }
    return ParserSupport::parseForState(*this, response, state);
}

json BoxParser::parseResponseJson(const HttpResponse& response) {
    return ParserSupport::parseBodyJson(response);
}

json BoxParser::parseAuthTokenFromCode(const HttpResponse& response) {
    const json body = parseResponseJson(response);
    json result;
    result["access_token"] = required(body, "access_token").get<std::string>();
    result["refresh_token"] = required(body, "refresh_token").get<std::string>();
    result["epoch_expires_in"] = expiryFrom(body);
    return result;
}

json BoxParser::parseRefreshAuth(const HttpResponse& response) {
    const json body = parseResponseJson(response);
    json result;
    result["refresh_token"] = body.value("refresh_token", std::string());
    result["access_token"] = body.value("access_token", std::string());
    result["epoch_expires_in"] = expiryFrom(body);
    result["result"] = body.is_object() && body.contains("access_token") && body.contains("refresh_token");
    return result;
}

json BoxParser::parseUserInfo(const HttpResponse& response) {
    const json body = parseResponseJson(response);
    json result;
    result["email"] = body.value("login", std::string());
    result["username"] = body.value("name", std::string());
    result["user_id"] = body.value("id", std::string());
    return result;
}

json BoxParser::parseFileMeta(const HttpResponse& response) {
    const json body = parseResponseJson(response);
    json result;
    result["id"] = body.value("id", std::string());
    result["name"] = body.value("name", std::string());
    const std::string type = body.value("type", std::string());
    const bool isFile = type.empty() || type == "file";
    result["type"] = isFile ? "file" : "folder";
    if (isFile) {
        // Box sizes beyond 32 bits keep only their low 32 bits, read as signed.
        result["size"] = body.value("size", std::int32_t{0});
        result["content_hash"] = body.value("sha1", std::string());
    }
    addModified(body, result);
    return result;
}

json BoxParser::parseFolderMeta(const HttpResponse& response) {
    const json body = parseResponseJson(response);
    const json entries = required(body, "entries").get<json::array_t>();
    json result; // stays null for an empty folder
    for (const json& entry : entries) {
        json item;
        item["name"] = entry.value("name", std::string());
        item["id"] = required(entry, "id").get<std::string>();
        item["type"] = entry.value("type", std::string());
        result.push_back(std::move(item));
    }
    return result;
}

json BoxParser::parseCreateFolder(const HttpResponse& response) {
    const json body = parseResponseJson(response);
    json result;
    result["name"] = body.value("name", std::string());
    result["id"] = body.value("id", std::string());
    return result;
}

json BoxParser::parseUpload(const HttpResponse& response) {
    const json body = parseResponseJson(response);
    if (required(body, "total_count").get<std::int64_t>() != 1)
        return nullptr;
    const json entries = required(body, "entries");
    const json& entry = entries.at(0);
    json result;
    result["name"] = entry.value("name", std::string());
    result["id"] = entry.value("id", std::string());
    result["type"] = entry.value("type", std::string());
    result["content_hash"] = entry.value("sha1", std::string());
    result["size"] = entry.value("size", std::int32_t{0});
    addModified(entry, result);
    return result;
}

json BoxParser::parseDownload(const HttpResponse& response) {
    parseResponseJson(response); // a body that is not JSON is no download answer
    json result;
    const bool stored = response.getStatusCode() == 200 && response.getBody().empty();
    result["result"] = stored;
    if (!stored)
        result["error_code"] = response.getStatusCode();
    return result;
}

json BoxParser::parseDelete(const HttpResponse& response) {
    parseResponseJson(response);
    json result;
    result["result"] = response.getStatusCode() == 204 && response.getBody().empty();
    return result;
}

json BoxParser::parseError(const HttpResponse& response, int state) {
    const std::string body = response.getBody();
    logDebug("Ovelin::BoxParser::parseError", body);
    json parsed;
    try {
        parsed = json::parse(body, nullptr, true, false);
    } catch (const std::exception&) {
        parsed = nullptr;
    }
    json result;
    std::string message;
    if (parsed.is_object()) {
        // The answer's own members stay in the result for callers that read them.
        result = parsed;
        const json summary = result["error_summary"];
        const json description = result["error_description"];
        result["error"]; // probed like the others, so it is always present
        if (!summary.is_null())
            message = asText(summary);
        else if (!description.is_null())
            message = asText(description);
    } else {
        message = body;
    }
    result["error_code"] = response.getStatusCode();
    result["error_state"] = state;
    result["error_string"] = message;
    result["result"] = false;
    return result;
}

} // namespace Ovelin
