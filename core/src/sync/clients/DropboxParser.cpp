#include "sync/clients/DropboxParser.h"

#include "foundation/Logger.h"
#include "sync/cloud/ParserSupport.h"
#include "utils/DateUtils.h"
#include "utils/StringUtils.h"

#include <cstdint>
#include <string>

namespace Ovelin {

using nlohmann::json;

namespace {

// A member the result cannot do without: an absent one reads as null, so the
// conversion that follows throws the JSON library's type error; a body that is
// not an object throws as well.
json required(const json& object, const char* key) {
    if (!object.is_object())
        return object.at(key);
    auto found = object.find(key);
    return found == object.end() ? json() : *found;
}

std::string requiredText(const json& object, const char* key) {
    return required(object, key).get<std::string>();
}

// Only text counts; anything else reads as absent.
std::string textIfText(const json& object, const char* key) {
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::uint64_t expiryFrom(const json& body) {
    const std::int64_t expiresIn = body.value("expires_in", std::int64_t{-1});
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(currentTimeSeconds()) + expiresIn);
}

// File metadata as get_metadata and upload report it.
json fileEntry(const json& body, bool withPath) {
    json result;
    result["name"] = requiredText(body, "name");
    result["id"] = requiredText(body, "id");
    result["revision"] = requiredText(body, "rev");
    result["size"] = required(body, "size").get<std::uint32_t>();
    result["content_hash"] = requiredText(body, "content_hash");
    if (withPath)
        result["path"] = requiredText(body, "path_lower");
    const std::string modified = requiredText(body, "server_modified");
    result["modified"] = DateUtils::toEpochSeconds(modified);
    result["modifiedString"] = modified;
    return result;
}

bool insufficientSpace(const json& body) {
    if (!body.is_object())
        return false;
    auto error = body.find("error");
    if (error == body.end() || !error->is_object())
        return false;
    auto reason = error->find("reason");
    if (reason == error->end() || !reason->is_object())
        return false;
    auto tag = reason->find(".tag");
    return tag != reason->end() && tag->is_string() && tag->get<std::string>() == "insufficient_space";
}

} // namespace

json DropboxParser::parseAdaptor(const HttpResponse& response, int state) {
    if (response.hasError()) {
        if (Logger::isLevelEnabled(LogLevel::Debug))
            LogMessage(LogLevel::Debug, "Ovelin::DropboxParser::parseAdaptor")
                .append("ERROR for state")
                .append(state);
        return parseError(response, state);
    }
    return ParserSupport::parseForState(*this, response, state);
}

json DropboxParser::parseResponseJson(const HttpResponse& response) {
    return ParserSupport::parseBodyJson(response);
}

json DropboxParser::parseAuthTokenFromCode(const HttpResponse& response) {
    const json body = parseResponseJson(response);
    json result;
    result["access_token"] = requiredText(body, "access_token");
    result["refresh_token"] = requiredText(body, "refresh_token");
    result["epoch_expires_in"] = expiryFrom(body);
    result["user_id"] = requiredText(body, "account_id");
    return result;
}

json DropboxParser::parseRefreshAuth(const HttpResponse& response) {
    const json body = parseResponseJson(response);
    json result;
    result["access_token"] = body.value("access_token", std::string());
    result["epoch_expires_in"] = expiryFrom(body);
    result["result"] = body.is_object() && body.contains("access_token");
    return result;
}

json DropboxParser::parseUserInfo(const HttpResponse& response) {
    const json body = parseResponseJson(response);
    json result;
    result["email"] = body.value("email", std::string());
    result["user_id"] = body.value("account_id", std::string());
    std::string username;
    auto name = body.find("name");
    if (name != body.end() && !name->is_null())
        username = name->value("display_name", std::string());
    result["username"] = username;
    return result;
}

json DropboxParser::parseFileMeta(const HttpResponse& response) {
    return fileEntry(parseResponseJson(response), true);
}

json DropboxParser::parseUpload(const HttpResponse& response) {
    return fileEntry(parseResponseJson(response), false);
}

json DropboxParser::parseFolderMeta(const HttpResponse& response) {
    const json body = parseResponseJson(response);
    const json entries = required(body, "entries").get<json::array_t>();
    json result; // stays null for a folder without kept entries
    for (const json& entry : entries) {
        const std::string tag = requiredText(entry, ".tag");
        if (tag == "deleted")
            continue;
        json item;
        item["name"] = requiredText(entry, "name");
        item["id"] = requiredText(entry, "id");
        item["path"] = requiredText(entry, "path_lower");
        if (tag == "folder") {
            item["type"] = "folder";
        } else {
            item["type"] = "file";
            item["revision"] = requiredText(entry, "rev");
            item["size"] = required(entry, "size").get<std::uint32_t>();
            const std::string modified = requiredText(entry, "server_modified");
            item["modified"] = DateUtils::toEpochSeconds(modified);
            item["modifiedString"] = modified;
        }
        result.push_back(std::move(item));
    }
    return result;
}

json DropboxParser::parseCreateFolder(const HttpResponse& response) {
    const json body = parseResponseJson(response);
    json result;
    result["name"] = requiredText(body, "name");
    result["id"] = requiredText(body, "id");
    return result;
}

json DropboxParser::parseDownload(const HttpResponse& response) {
    std::string metaText = "{}";
    for (const auto& [name, value] : response.getHeaders()) {
        if (StringUtils::toLower(name) == "dropbox-api-result") {
            metaText = value;
            break;
        }
    }
    const json meta = json::parse(metaText);
    json result;
    result["name"] = meta.value("name", std::string());
    result["id"] = meta.value("id", std::string());
    result["revision"] = meta.value("rev", std::string());
    result["size"] = meta.value("size", std::int32_t{0});
    result["content_hash"] = meta.value("content_hash", std::string());
    const std::string modified = meta.value("server_modified", std::string());
    result["modified"] = DateUtils::toEpochSeconds(modified);
    result["modifiedString"] = modified;
    return result;
}

json DropboxParser::parseDelete(const HttpResponse& response) {
    // An empty answer is no answer here: the deleted entry's metadata is expected.
    const json body = json::parse(response.getBody());
    const json metadata = required(body, "metadata");
    json result;
    result["name"] = requiredText(metadata, "name");
    result["type"] = requiredText(metadata, ".tag");
    result["id"] = requiredText(metadata, "id");
    result["path"] = requiredText(metadata, "path_lower");
    return result;
}

json DropboxParser::parseError(const HttpResponse& response, int state) {
    const std::string body = response.getBody();
    const json parsed = json::parse(body, nullptr, false);
    std::string message = body;
    if (parsed.is_object()) {
        message = textIfText(parsed, "error_description");
        if (message.empty())
            message = textIfText(parsed, "error_summary");
    }
    int code = response.getStatusCode();
    // Dropbox reports the errors of one endpoint with 409.
    if (code == 409 && state == 4) {
        code = 404; // a missing file reads like any other "not found"
    } else if (code == 409 && state == 8 && insufficientSpace(parsed)) {
        code = insufficientSpaceCode;
        message = "insufficient_space";
    }
    json result;
    result["error_code"] = code;
    result["error_state"] = state;
    result["error_string"] = message;
    result["result"] = false;
    return result;
}

} // namespace Ovelin
