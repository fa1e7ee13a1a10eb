#include "sync/clients/GoogleDriveParser.h"

#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "sync/cloud/ParserSupport.h"
#include "security/AuthID.h"
#include "utils/DateUtils.h"
#include "utils/StringUtils.h"

#include <cstdint>

namespace Ovelin {

namespace {

using nlohmann::json;

// A member that must be there with the right type. An absent member reads as
// null, which the JSON library refuses with its type error, as it refuses a
// value that is not an object.
std::string requiredText(const json& object, const char* key) {
    return object.value(key, json()).get<std::string>();
}

bool requiredBool(const json& object, const char* key) {
    return object.value(key, json()).get<bool>();
}

// "modified", "revision" and "modifiedString" from Drive's "modifiedTime".
void writeModified(json& reply, const json& answer) {
    const std::string modifiedTime = requiredText(answer, "modifiedTime");
    const std::int64_t modified = DateUtils::toEpochSeconds(modifiedTime);
    reply["modified"] = modified;
    reply["revision"] = std::to_string(modified);
    reply["modifiedString"] = modifiedTime;
}

std::uint64_t expiryFrom(const json& answer) {
    const std::int32_t expiresIn = answer.value("expires_in", std::int32_t{0});
    return currentTimeSeconds() + static_cast<std::uint64_t>(static_cast<std::int64_t>(expiresIn));
}

void logDebug(const char* context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

} // namespace

json GoogleDriveParser::parseAdaptor(const HttpResponse& response, int state) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, "GoogleDriveParser")
            .append("Ovelin::GoogleDriveParser::parseAdaptor")
            .append("For state : ")
            .append(state);
    if (!response.hasError())
        return ParserSupport::parseForState(*this, response, state);
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, "Ovelin::GoogleDriveParser::parseAdaptor")
            .append("ERROR for state ")
            .append(state);
    return parseError(response, state);
}

json GoogleDriveParser::parseResponseJson(const HttpResponse& response) {
    const std::string body = response.getBody();
    if (body.empty())
        return json::object();
    try {
        return json::parse(body);
    } catch (const json::parse_error& error) {
        // The parser's own message quotes the text it choked on, which may be a
        // token answer: only the position goes to the log.
        logDebug("Ovelin::GoogleDriveParser::parseResponseJson",
                 "Answer is not JSON, parse error at byte " + std::to_string(error.byte));
    } catch (const std::exception& error) {
        logDebug("Ovelin::GoogleDriveParser::parseResponseJson", error.what());
    }
    return json::object();
}

json GoogleDriveParser::parseAuthTokenFromCode(const HttpResponse& response) {
    const json answer = parseResponseJson(response);
    json reply;
    reply["access_token"] = requiredText(answer, "access_token");
    reply["refresh_token"] = requiredText(answer, "refresh_token");
    reply["epoch_expires_in"] = expiryFrom(answer);
    return reply;
}

json GoogleDriveParser::parseRefreshAuth(const HttpResponse& response) {
    const json answer = parseResponseJson(response);
    const bool result = answer.is_object() && answer.contains("access_token");
    const std::uint64_t expiry = expiryFrom(answer);
    json reply;
    reply["access_token"] = answer.value("access_token", std::string());
    reply["epoch_expires_in"] = expiry;
    reply["result"] = result;
    return reply;
}

json GoogleDriveParser::parseUserInfo(const HttpResponse& response) {
    const json answer = parseResponseJson(response);
    if (!answer.is_object() || !answer.contains("user"))
        return json{{"error", true}};
    const json& user = answer.at("user");
    const std::string email = requiredText(user, "emailAddress");
    const std::string name = requiredText(user, "displayName");
    // Drive gives no stable account number here; the id is derived from the
    // name and the address alone, so every installation computes the same one.
    std::uint64_t hash = fnv1a64(name.data(), name.size());
    hash = fnv1a64(email.data(), email.size(), hash);
    json reply;
    reply["username"] = name;
    reply["email"] = email;
    reply["user_id"] = std::to_string(hash);
    return reply;
}

json GoogleDriveParser::parseFileMeta(const HttpResponse& response) {
    const json answer = parseResponseJson(response);
    const json capabilities = answer.value("capabilities", json::object());
    if (!capabilities.value("canDownload", true)) {
        return json{
            {"error_code", -952},
            {"error_state", 4},
            {"error_string", "User do not have sufficient permission to download to download the vault."},
            {"result", false},
            {"success", false}};
    }
    json reply;
    reply["id"] = requiredText(answer, "id");
    reply["name"] = requiredText(answer, "name");
    reply["size"] = StringUtils::stringToNumType<unsigned long long>(requiredText(answer, "size"), 0ULL);
    reply["md5Checksum"] = requiredText(answer, "md5Checksum");
    reply["type"] = typeForMimeType(requiredText(answer, "mimeType"));
    reply["trashed"] = requiredBool(answer, "trashed");
    writeModified(reply, answer);
    return reply;
}

json GoogleDriveParser::parseFolderMeta(const HttpResponse& response) {
    const json answer = parseResponseJson(response);
    json reply; // stays null for a listing without files
    for (const json& file : answer.value("files", json::array())) {
        json entry;
        entry["name"] = requiredText(file, "name");
        entry["id"] = requiredText(file, "id");
        entry["type"] = typeForMimeType(requiredText(file, "mimeType"));
        const json properties = file.value("properties", json::object());
        entry["folder_uploaded_by_ovelin"] = properties.value("created_by", std::string()) == "Ovelin";
        entry["md5Checksum"] = file.value("md5Checksum", std::string());
        reply.push_back(std::move(entry));
    }
    return reply;
}

json GoogleDriveParser::parseCreateFolder(const HttpResponse& response) {
    const json answer = parseResponseJson(response);
    json reply;
    reply["name"] = requiredText(answer, "name");
    reply["id"] = requiredText(answer, "id");
    reply["success"] = true;
    return reply;
}

json GoogleDriveParser::parseDownload(const HttpResponse& response) {
    return parseResponseJson(response);
}

json GoogleDriveParser::parseUpload(const HttpResponse& response) {
    const json answer = parseResponseJson(response);
    json reply;
    auto name = answer.find("name");
    reply["name"] = name == answer.end() || name->is_null() ? std::string() : name->get<std::string>();
    reply["id"] = answer.value("id", std::string());
    // Drive's upload answer carries neither.
    reply["size"] = 0;
    reply["content_hash"] = "";
    writeModified(reply, answer);
    const json parents = answer.value("parents", json::object());
    if (!parents.is_null() && !((parents.is_array() || parents.is_object()) && parents.empty()))
        reply["app_folder_id"] = *parents.begin();
    return reply;
}

json GoogleDriveParser::parseDelete(const HttpResponse& response) {
    const bool deleted = response.getStatusCode() == 204 && response.getBody().empty();
    return json{{"error", !deleted}};
}

json GoogleDriveParser::parseError(const HttpResponse& response, int state) {
    json reply = parseTeamShareResponse(response);
    reply["error_state"] = state;
    reply["result"] = false;
    logDebug("Ovelin::GoogleDriveParser::parseError",
             "134" + reply.dump(-1, ' ', false, json::error_handler_t::replace));
    return reply;
}

json GoogleDriveParser::parseTeamShareResponse(const HttpResponse& response) {
    const std::string body = response.getBody();
    json reply = json::object();
    std::string errorString;
    json answer;
    try {
        answer = json::parse(body);
    } catch (const json::exception&) {
        errorString = body;
    }
    if (answer.is_object()) {
        auto found = answer.find("error");
        if (found != answer.end() && found->is_object()) {
            const json error = *found;
            auto errors = error.find("errors");
            if (errors != error.end() && errors->is_array() && !errors->empty()) {
                const json& first = errors->front();
                if (first.is_object()) {
                    auto reason = first.find("reason");
                    if (reason != first.end() && reason->is_string())
                        reply["reason"] = reason->get<std::string>();
                }
            }
            auto message = error.find("message");
            reply["error_message"] =
                message != error.end() && message->is_string() ? message->get<std::string>() : std::string();
            reply["status"] = error.value("status", std::string());
        }
    }
    reply["error_code"] = response.getStatusCode();
    reply["error_string"] = errorString;
    reply["success"] = false;
    return reply;
}

std::string GoogleDriveParser::typeForMimeType(const std::string& mimeType) {
    if (mimeType == "application/vnd.google-apps.folder")
        return "folder";
    if (mimeType == "application/octet-stream" || mimeType == "application/x-www-form-urlencoded")
        return "file";
    return "TYPE_NOT_SUPPORTED";
}

} // namespace Ovelin
