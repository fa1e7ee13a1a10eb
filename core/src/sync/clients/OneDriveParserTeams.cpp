// The answers of the business vault sharing requests to Microsoft Graph: failed requests, drive
// items and folder listings, teams and channels, sites, people searches and sharing changes.
#include "sync/clients/OneDriveParser.h"

#include "sync/clients/OneDriveParserSupport.h"
#include "sync/cloud/CloudException.h"
#include "utils/DateUtils.h"
#include "utils/StringUtils.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace Ovelin {

namespace {

using json = nlohmann::json;
using namespace OneDriveParserSupport;

std::uint64_t epoch(const std::string& stamp) {
    return static_cast<std::uint64_t>(DateUtils::toEpochSeconds(stamp));
}

json sharedBy(const json& item) {
    const json user = objectOr(objectOr(objectOr(item, "shared"), "sharedBy"), "user");
    return {{"email", text(user, "email")}, {"name", text(user, "displayName")}};
}

std::string lowerAscii(std::string value) {
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return value;
}

// Graph's error message of a failed answer: error.message of an error object, or an error text.
std::pair<std::string, std::string> graphError(const json& answer) {
    if (!answer.is_object() || !answer.contains("error"))
        return {};
    const json& error = answer["error"];
    if (error.is_object())
        return {text(error, "message"), text(error, "code")};
    if (error.is_string())
        return {error.get<std::string>(), {}};
    return {};
}

json siteRecord(const std::string& description, const std::string& id, const std::string& webUrl,
                const std::string& displayName, const json& siteCollection, const std::string& previewImageUrl) {
    return {{"description", description},
            {"id", id},
            {"webUrl", webUrl},
            {"displayName", displayName},
            {"siteCollection", siteCollection},
            {"previewImageUrl", previewImageUrl}};
}

json arrayReply(const json& answer, const char* key) {
    if (!hasValueArray(answer))
        return {{"success", false}};
    return {{key, answer["value"]}, {"success", true}};
}

} // namespace

json OneDriveParser::parseTeamShareResponse(const HttpResponse& response) {
    const json answer = parseResponseJson(response);
    const auto [message, reason] = graphError(answer);
    const int status = response.getStatusCode();
    if (status >= 400 && Logger::isLevelEnabled(LogLevel::Info))
        LogMessage(LogLevel::Info, "Error while connecting to Microsoft Server").append(response.toString());
    json reply = {{"error", message}, {"reason", reason}, {"error_code", status}};
    if (!response.getDebugLog().empty())
        reply["error_details"] = response.getDebugLog();
    reply["success"] = false;
    return reply;
}

void OneDriveParser::throwResponseError(const HttpResponse& response) {
    const json answer = parseResponseJson(response);
    throw CloudException(graphError(answer).first, response.getStatusCode(), 1);
}

json OneDriveParser::parseDriveItem(const json& item) {
    json record;
    record["name"] = required(item, "name").get<std::string>();
    record["created_time"] = epoch(required(item, "createdDateTime").get<std::string>());
    record["size"] = required(item, "size").get<std::int32_t>();
    record["web_url"] = required(item, "webUrl").get<std::string>();
    record["id"] = required(item, "id").get<std::string>();
    const std::string modified = required(item, "lastModifiedDateTime").get<std::string>();
    record["modified"] = epoch(modified);
    record["modifiedString"] = modified;
    record["parent_details"] = objectOr(item, "parentReference");
    record["shared_by"] = sharedBy(item);
    if (item.contains("createdBy"))
        record["owner_details"] = objectOr(item["createdBy"], "user");
    record["childCount"] = required(item, "folder").value("childCount", 0);
    return record;
}

json OneDriveParser::parseItemDetails(const HttpResponse& response) {
    json record = parseDriveItem(parseResponseJson(response));
    record["success"] = true;
    return record;
}

json OneDriveParser::parseFolderDetails(const HttpResponse& response) {
    const json answer = parseResponseJson(response);
    if (!answer.is_object() || !answer.contains("folder"))
        return nullptr;
    json record = parseDriveItem(answer);
    record["parent_details"]["path"] = "";
    record["success"] = true;
    return record;
}

json OneDriveParser::parseDirectoryItems(const HttpResponse& response) {
    const json answer = parseResponseJson(response);
    json folders = json::array();
    for (const json& element : answer.value("value", json::array())) {
        const std::string name = text(element, "name");
        // The drive's "Apps" folder holds the programs' own folders, never a vault.
        if (element.contains("folder") && lowerAscii(name) != "apps")
            folders.push_back(parseDriveItem(element));
    }
    return {{"success", true}, {"folders", folders}};
}

json OneDriveParser::parseSharedItems(const HttpResponse& response, const std::string&) {
    const json answer = parseResponseJson(response);
    json folders = json::array();
    for (const json& element : answer.value("value", json::array())) {
        const json remote = objectOr(element, "remoteItem");
        if (!remote.contains("folder"))
            continue;
        const std::string modified = required(remote, "lastModifiedDateTime").get<std::string>();
        folders.push_back({{"name", text(remote, "name")},
                           {"size", remote.value("size", 0)},
                           {"id", text(remote, "id")},
                           {"parent_details", objectOr(remote, "parentReference")},
                           {"owner_details", objectOr(objectOr(element, "createdBy"), "user")},
                           {"modified", epoch(modified)},
                           {"modifiedString", modified},
                           {"shared_by", sharedBy(remote)},
                           {"childCount", objectOr(remote, "folder").value("childCount", 0)}});
    }
    return {{"success", true}, {"folders", folders}};
}

json OneDriveParser::parseSiteDriveFolders(const HttpResponse& response) {
    const json answer = parseResponseJson(response);
    json folders = json::array();
    for (const json& element : answer.value("value", json::array())) {
        const std::string name = text(element, "name");
        if (!element.is_object() || !element.contains("folder"))
            continue;
        const std::string modified = required(element, "lastModifiedDateTime").get<std::string>();
        folders.push_back({{"created_time", epoch(required(element, "createdDateTime").get<std::string>())},
                           {"id", text(element, "id")},
                           {"name", name},
                           {"web_url", text(element, "webUrl")},
                           {"size", element.value("size", 0)},
                           {"modified", epoch(modified)},
                           {"modifiedString", modified},
                           {"parent_details", objectOr(element, "parentReference")},
                           {"owner_details", objectOr(objectOr(element, "createdBy"), "user")},
                           {"childCount", objectOr(element, "folder").value("childCount", 0)}});
    }
    return {{"folders", folders}, {"success", true}};
}

json OneDriveParser::parseJoinedTeams(const HttpResponse& response) {
    return arrayReply(parseResponseJson(response), "teams");
}

json OneDriveParser::parseTeamDetails(const HttpResponse& response) {
    json answer = parseResponseJson(response);
    answer["success"] = true;
    return answer;
}

json OneDriveParser::parseTeamChannels(const HttpResponse& response) {
    const json answer = parseResponseJson(response);
    logDebug("OneDriveParser::parseTeamChannels", answer.dump(4));
    return arrayReply(answer, "team_channels");
}

json OneDriveParser::parseChannel(const HttpResponse& response) {
    const json answer = parseResponseJson(response);
    logDebug("OneDriveParser::parseChannel", answer.dump());
    const json record = {{"id", text(answer, "id")},
                         {"createdDateTime", text(answer, "createdDateTime")},
                         {"displayName", text(answer, "displayName")},
                         {"tenantId", text(answer, "tenantId")},
                         {"webUrl", text(answer, "webUrl")},
                         {"membershipType", text(answer, "membershipType")},
                         {"isArchived", answer.value("isArchived", false)},
                         {"email", optionalText(answer, "email")}};
    logDebug("OneDriveParser::parseChannel", record.dump());
    return record;
}

std::unordered_map<std::string, std::pair<std::string, bool>>
OneDriveParser::parseChannelMembers(const HttpResponse& response, const std::string& ownEmail) {
    const json answer = parseResponseJson(response);
    std::unordered_map<std::string, std::pair<std::string, bool>> members;
    for (const json& element : answer.value("value", json::array())) {
        const std::string name = optionalText(element, "displayName");
        const std::string email = optionalText(element, "email");
        json roles = element.value("roles", json::array());
        const bool readOnly = roles.is_null() || roles.empty() ||
                              (roles.is_array() && roles[0].is_string() &&
                               (roles[0] == "" || roles[0] == "read"));
        if (!name.empty() && !email.empty() && email != ownEmail)
            members.emplace(email, std::make_pair(name, readOnly));
    }
    return members;
}

json OneDriveParser::parseSharedWithTeams(const HttpResponse& response) {
    const json answer = parseResponseJson(response);
    json teams = json::array();
    for (const json& element : answer.value("value", json::array()))
        teams.push_back(element);
    return {{"shared_with_teams", teams}, {"success", true}};
}

json OneDriveParser::parseUserDriveMetaData(const HttpResponse& response) {
    const json answer = parseResponseJson(response);
    logDebug("OneDriveParser::parseUserDriveMetaData", answer.dump());
    const json record = {{"id", text(answer, "id")},
                         {"name", text(answer, "name")},
                         {"driveType", text(answer, "driveType")},
                         {"webUrl", text(answer, "webUrl")},
                         {"userInfo", answer.value("owner", json())},
                         {"driveStorageInfo", answer.value("quota", json())}};
    logDebug("OneDriveParser::parseUserDriveMetaData", record.dump());
    return record;
}

bool OneDriveParser::isPersonalSiteUrl(const std::string& siteWebUrl, const std::string& driveWebUrl) {
    const std::string site = driveWebUrl.size() < 10 ? driveWebUrl : driveWebUrl.substr(0, driveWebUrl.size() - 10);
    return site == siteWebUrl;
}

json OneDriveParser::parseFollowedSites(const HttpResponse& response, const std::string& driveWebUrl) {
    const json answer = parseResponseJson(response);
    json sites = json::array();
    for (const json& element : answer.value("value", json::array())) {
        const std::string webUrl = text(element, "webUrl");
        if (isPersonalSiteUrl(webUrl, driveWebUrl))
            continue;
        sites.push_back(siteRecord(text(element, "description"), text(element, "id"), webUrl,
                                   text(element, "displayName"), element.value("siteCollection", json()), ""));
    }
    return sites;
}

json OneDriveParser::parseFrequentSites(const HttpResponse& response, const std::string& driveWebUrl) {
    const json answer = parseResponseJson(response);
    json sites = json::array();
    for (const json& element : answer.value("value", json::array())) {
        const json reference = objectOr(element, "resourceReference");
        const json visual = objectOr(element, "resourceVisualization");
        const std::string webUrl = text(reference, "webUrl");
        if (isPersonalSiteUrl(webUrl, driveWebUrl))
            continue;
        std::string id = text(reference, "id");
        if (StringUtils::startsWith(id, "sites/", false))
            id = id.substr(6);
        sites.push_back(siteRecord(text(visual, "previewText"), id, webUrl, text(visual, "title"),
                                   element.value("siteCollection", json()), text(visual, "previewImageUrl")));
    }
    return sites;
}

json OneDriveParser::parseSiteSearch(const HttpResponse& response, const std::string& driveWebUrl) {
    json reply = parseResponseJson(response);
    json kept = json::array();
    for (const json& element : reply.value("value", json::array()))
        if (!isPersonalSiteUrl(text(element, "webUrl"), driveWebUrl))
            kept.push_back(element);
    reply["value"] = kept;
    reply["success"] = true;
    return reply;
}

json OneDriveParser::parseSearchUsersByMail(const HttpResponse& response) {
    const json answer = parseResponseJson(response);
    json reply = {{"users", nullptr}, {"@odata.nextLink", text(answer, "@odata.nextLink")}};
    if (hasValueArray(answer)) {
        for (const json& element : answer["value"]) {
            const std::string mail = optionalText(element, "mail");
            if (!mail.empty())
                reply["users"][lowerAscii(mail)] = text(element, "displayName");
        }
    }
    reply["success"] = true;
    return reply;
}

json OneDriveParser::parseSearchResult(const HttpResponse& response) {
    const json reply = arrayReply(parseResponseJson(response), "value");
    logDebug("OneDriveParser::parseSearchResult", reply.dump());
    return reply;
}

json OneDriveParser::parseSearchGroupMembers(const HttpResponse& response) {
    const json answer = parseResponseJson(response);
    json reply;
    if (hasValueArray(answer)) {
        json users = json::array();
        for (const json& element : answer["value"])
            users.push_back({{"displayName", text(element, "displayName")}, {"mail", text(element, "mail")}});
        reply = {{"users", users}, {"success", true}};
    } else {
        reply = {{"success", false}};
    }
    logDebug("OneDriveParser::parseSearchGroupMembers", reply.dump());
    return reply;
}

json OneDriveParser::parseSendInvitation(const HttpResponse& response) {
    const json reply = arrayReply(parseResponseJson(response), "value");
    logDebug("OneDriveParser::parseSendInvitation", reply.dump());
    return reply;
}

json OneDriveParser::parseUpdatePermission(const HttpResponse& response) {
    const json answer = parseResponseJson(response);
    bool changed = false;
    if (answer.is_object() && answer.contains("roles")) {
        const json& roles = answer["roles"];
        changed = !roles.is_null() && !((roles.is_array() || roles.is_object()) && roles.empty());
    }
    return {{"success", changed}};
}

json OneDriveParser::parseDeletePermission(const HttpResponse& response) {
    json reply = parseResponseJson(response);
    reply["success"] = !response.hasError();
    return reply;
}

} // namespace Ovelin
