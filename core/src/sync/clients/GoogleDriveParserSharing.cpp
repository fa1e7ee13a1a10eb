// The Google Drive answers of business vault sharing: errors that end an operation, items and
// folder listings, and shared drives.
#include "sync/clients/GoogleDriveParser.h"

#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "sync/cloud/CloudException.h"
#include "utils/DateUtils.h"

#include <cstdint>

namespace Ovelin {

namespace {

using nlohmann::json;

constexpr const char* kFolderMimeType = "application/vnd.google-apps.folder";

// Null, an empty object and an empty array hold nothing; every other value does.
bool isEmptyValue(const json& value) {
    return value.is_null() || ((value.is_object() || value.is_array()) && value.empty());
}

// The first element of an array, the member of an object whose key sorts first, or the value itself.
const json& firstElement(const json& value) {
    return *value.begin();
}

std::string text(const json& object, const char* key) {
    return object.value(key, std::string());
}

// A member that must be there as text: an absent one reads as null, which the JSON library refuses.
std::string requiredText(const json& object, const char* key) {
    return object.value(key, json()).get<std::string>();
}

bool requiredBool(const json& object, const char* key) {
    return object.value(key, json()).get<bool>();
}

std::uint64_t epochOf(const std::string& date) {
    return static_cast<std::uint64_t>(DateUtils::toEpochSeconds(date));
}

json parentDetails(const json& file) {
    json details = json::object();
    const json parents = file.value("parents", json::object());
    if (!isEmptyValue(parents))
        details["id"] = firstElement(parents);
    return details;
}

json sharingUserOf(const json& sharingUser) {
    return json{{"email", text(sharingUser, "emailAddress")}, {"name", text(sharingUser, "displayName")}};
}

void writeModified(json& record, const std::string& modifiedTime) {
    record["modified"] = epochOf(modifiedTime);
    record["modifiedString"] = modifiedTime;
}

json folderList(json folders) {
    return json{{"success", true}, {"folders", std::move(folders)}};
}

bool isFolder(const json& file) {
    return text(file, "mimeType") == kFolderMimeType;
}

} // namespace

void GoogleDriveParser::throwResponseError(const HttpResponse& response) {
    const json reply = parseTeamShareResponse(response);
    throw CloudException(reply.value("error_string", std::string()), response.getStatusCode(), 1);
}

json GoogleDriveParser::parseDriveItem(const json& file, const json& sharedByDefault) {
    json record = json::object();
    const std::string name = text(file, "name");
    record["created_time"] = epochOf(requiredText(file, "createdTime"));
    record["id"] = text(file, "id");
    record["name"] = name;
    record["web_url"] = text(file, "webViewLink");
    const json owners = file.value("owners", json::object());
    if (!isEmptyValue(owners)) {
        const json& owner = firstElement(owners);
        record["owner_details"] = {{"email", text(owner, "emailAddress")},
                                   {"displayName", text(owner, "displayName")}};
    }
    if (file.is_object() && file.contains("modifiedTime"))
        writeModified(record, file["modifiedTime"].get<std::string>());
    record["parent_details"] = parentDetails(file);
    const json sharingUser = file.value("sharingUser", json::object());
    record["shared_by"] = isEmptyValue(sharingUser) ? sharedByDefault : sharingUserOf(sharingUser);
    return record;
}

json GoogleDriveParser::parseItemDetails(const HttpResponse& response) {
    json reply = parseDriveItem(parseResponseJson(response), json::object());
    reply["success"] = true;
    return reply;
}

json GoogleDriveParser::parseFolderItems(const HttpResponse& response, const json& sharedByDefault) {
    constexpr const char* context = "Ovelin::GoogleDriveParser::parseFolderItems";
    const bool debug = Logger::isLevelEnabled(LogLevel::Debug);
    if (debug)
        LogMessage(LogLevel::Debug, context).append(response.getBody());
    const json answer = parseResponseJson(response);
    if (debug)
        LogMessage(LogLevel::Debug, context)
            .append(answer.dump(4, ' ', false, json::error_handler_t::replace));
    json folders = json::array();
    for (const json& file : answer.value("files", json::array())) {
        const std::string name = text(file, "name");
        const json properties = file.value("properties", json::object());
        // Refuses properties that are not an object with the JSON library's type error.
        (void)properties.get_ref<const json::object_t&>();
        // The program's own top folder is not a place for a vault.
        if (name == "Ovelin" && text(properties, "created_by") == "Ovelin")
            continue;
        if (isFolder(file))
            folders.push_back(parseDriveItem(file, sharedByDefault));
    }
    return folderList(std::move(folders));
}

json GoogleDriveParser::parseDirectoryItems(const HttpResponse& response) {
    return parseFolderItems(response, json::object());
}

json GoogleDriveParser::parseDriveFolders(const HttpResponse& response) {
    const json answer = parseResponseJson(response);
    json folders = json::array();
    for (const json& file : answer.value("files", json::array())) {
        const std::string name = text(file, "name");
        if (!isFolder(file))
            continue;
        json record = json::object();
        record["created_time"] = epochOf(requiredText(file, "createdTime"));
        record["id"] = text(file, "id");
        record["name"] = name;
        record["web_url"] = text(file, "webViewLink");
        writeModified(record, requiredText(file, "modifiedTime"));
        record["parent_details"] = parentDetails(file);
        folders.push_back(std::move(record));
    }
    return folderList(std::move(folders));
}

json GoogleDriveParser::parseSharedItems(const HttpResponse& response, const std::string& ownEmail) {
    const json answer = parseResponseJson(response);
    json folders = json::array();
    for (const json& file : answer.value("files", json::array())) {
        if (!isFolder(file))
            continue;
        json record = json::object();
        record["name"] = text(file, "name");
        record["id"] = text(file, "id");
        std::string ownerEmail;
        std::string ownerName;
        const json owners = file.value("owners", json::array());
        if (!isEmptyValue(owners)) {
            const json& owner = firstElement(owners);
            ownerEmail = text(owner, "emailAddress");
            ownerName = text(owner, "displayName");
        }
        // The user's own folders are not shared with the user.
        if (ownerEmail == ownEmail)
            continue;
        record["owner_details"] = {{"email", ownerEmail}, {"displayName", ownerName}};
        writeModified(record, requiredText(file, "modifiedTime"));
        record["parent_details"] = parentDetails(file);
        record["shared_by"] = sharingUserOf(file.value("sharingUser", json::object()));
        folders.push_back(std::move(record));
    }
    return folderList(std::move(folders));
}

json GoogleDriveParser::parseJoinedTeams(const HttpResponse&) {
    return nullptr;
}

json GoogleDriveParser::parseTeamChannels(const HttpResponse&) {
    return nullptr;
}

json GoogleDriveParser::parseItemCapabilities(const HttpResponse& response) {
    const json answer = parseResponseJson(response);
    json reply = json::object();
    reply["id"] = text(answer, "id");
    reply["name"] = text(answer, "name");
    reply["trashed"] = answer.value("trashed", false);
    reply["capabilities"] = answer.value("capabilities", json::object());
    reply["success"] = true;
    return reply;
}

json GoogleDriveParser::parseWritePermission(const HttpResponse& response) {
    const json answer = parseResponseJson(response);
    const json capabilities = answer.value("capabilities", json::array());
    return json{{"have_write_permission", requiredBool(capabilities, "canEdit")}, {"result", true}};
}

json GoogleDriveParser::parseSharedDrive(const HttpResponse& response) {
    const json answer = parseResponseJson(response);
    const std::string name = text(answer, "name");
    const std::string createdTime = requiredText(answer, "createdTime");
    json reply = json::object();
    reply["displayName"] = name;
    reply["capabilities"] = answer.value("capabilities", json::object());
    reply["created_time"] = epochOf(createdTime);
    reply["id"] = text(answer, "id");
    reply["name"] = name;
    reply["success"] = true;
    return reply;
}

json GoogleDriveParser::parseSharedDrives(const HttpResponse& response, bool onlyEditable) {
    const json answer = parseResponseJson(response);
    json drives = json::array();
    for (const json& drive : answer.value("drives", json::array())) {
        if (drive.value("hidden", false))
            continue;
        json entry = {{"id", text(drive, "id")},
                      {"displayName", text(drive, "name")},
                      {"name", text(drive, "name")},
                      {"createdTime", text(drive, "createdTime")}};
        const bool canEdit = requiredBool(drive.value("capabilities", json::array()), "canEdit");
        if (onlyEditable && !canEdit)
            continue;
        drives.push_back(std::move(entry));
    }
    return json{{"shared_drives", std::move(drives)}, {"success", true}};
}

} // namespace Ovelin
