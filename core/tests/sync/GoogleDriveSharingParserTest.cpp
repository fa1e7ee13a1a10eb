// How the Google Drive parser reads the sharing answers: errors, items, folder listings and shared drives.
#include "network/HttpResponse.h"
#include "sync/clients/GoogleDriveParser.h"
#include "sync/cloud/CloudException.h"
#include "utils/DateUtils.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace Ovelin {
namespace {

using nlohmann::json;

HttpResponse ok(const json& body) {
    return HttpResponse(200, body.dump());
}

const std::string kCreated = "2024-03-01T10:00:00.000Z";
const std::string kModified = "2024-03-02T11:30:00.000Z";
constexpr const char* kFolder = "application/vnd.google-apps.folder";

json folder(const std::string& id, const std::string& name) {
    return {{"id", id}, {"name", name}, {"mimeType", kFolder}, {"createdTime", kCreated}};
}

TEST(GoogleDriveSharingParserTest, ThrownErrorsCarryTheStatusAndOnlyANonJsonBody) {
    struct Case {
        const char* name;
        HttpResponse response;
        std::string message;
    };
    const Case cases[] = {
        {"html page", HttpResponse(502, "<html><body>Bad gateway</body></html>"),
         "<html><body>Bad gateway</body></html>"},
        {"drive error object",
         HttpResponse(
             403, R"({"error":{"code":403,"message":"Insufficient permissions","errors":[{"reason":"x"}]}})"),
         ""},
        {"empty body", HttpResponse(404, ""), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            GoogleDriveParser().throwResponseError(c.response);
            FAIL() << "no exception";
        } catch (const CloudException& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
            EXPECT_EQ(error.getErrorCode(), c.response.getStatusCode());
        }
    }
}

TEST(GoogleDriveSharingParserTest, ItemRecordOfAFullAndAMinimalFile) {
    const json full = {
        {"id", "F1"},
        {"name", "Vaults"},
        {"createdTime", kCreated},
        {"modifiedTime", kModified},
        {"webViewLink", "https://drive.test/F1"},
        {"owners", {{{"emailAddress", "ann@x"}, {"displayName", "Ann"}}, {{"emailAddress", "z@x"}}}},
        {"parents", {"P1", "P2"}},
        {"sharingUser", {{"emailAddress", "bob@x"}, {"displayName", "Bob"}}}};
    const json record = GoogleDriveParser::parseDriveItem(full, json::object());
    EXPECT_EQ(record, json({{"created_time", DateUtils::toEpochSeconds(kCreated)},
                            {"id", "F1"},
                            {"name", "Vaults"},
                            {"web_url", "https://drive.test/F1"},
                            {"owner_details", {{"email", "ann@x"}, {"displayName", "Ann"}}},
                            {"modified", DateUtils::toEpochSeconds(kModified)},
                            {"modifiedString", kModified},
                            {"parent_details", {{"id", "P1"}}},
                            {"shared_by", {{"email", "bob@x"}, {"name", "Bob"}}}}));

    // No owners, no modification time, no parents, no sharing user: the caller's default is the sharer.
    const json sharedBy = {{"email", "team@x"}};
    const json minimal = GoogleDriveParser::parseDriveItem(
        {{"createdTime", kCreated}, {"owners", json::array()}, {"parents", json::array()}}, sharedBy);
    EXPECT_EQ(minimal, json({{"created_time", DateUtils::toEpochSeconds(kCreated)},
                             {"id", ""},
                             {"name", ""},
                             {"web_url", ""},
                             {"parent_details", json::object()},
                             {"shared_by", sharedBy}}));

    // The creation time is required; members of the wrong type are refused.
    EXPECT_THROW(GoogleDriveParser::parseDriveItem({{"id", "F1"}}, json::object()), json::type_error);
    EXPECT_THROW(GoogleDriveParser::parseDriveItem({{"createdTime", kCreated}, {"name", 5}}, json::object()),
                 json::type_error);
    EXPECT_THROW(
        GoogleDriveParser::parseDriveItem({{"createdTime", kCreated}, {"owners", {"ann"}}}, json::object()),
        json::type_error);
}

TEST(GoogleDriveSharingParserTest, FolderListingsKeepOnlyFoldersAndSkipTheProgramsTopFolder) {
    json own = folder("T", "Ovelin");
    own["properties"] = {{"created_by", "Ovelin"}};
    json otherCase = folder("L", "ovelin");
    otherCase["properties"] = {{"created_by", "Ovelin"}};
    json shortcut = folder("S", "Link");
    shortcut["mimeType"] = "application/vnd.google-apps.shortcut";
    const json answer = {
        {"files",
         {own,
          folder("A", "Ovelin"),
          otherCase,
          shortcut,
          folder("B", "Team"),
          {{"id", "doc"}, {"name", "notes"}, {"mimeType", "application/pdf"}, {"createdTime", kCreated}}}}};
    GoogleDriveParser parser;
    const json reply = parser.parseDirectoryItems(ok(answer));
    EXPECT_EQ(reply["success"], true);
    std::vector<std::string> ids;
    for (const json& record : reply["folders"]) {
        ids.push_back(record["id"]);
        EXPECT_EQ(record["shared_by"], json::object());
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"A", "L", "B"}));

    const json sharer = {{"email", "owner@x"}, {"name", "Owner"}};
    EXPECT_EQ(parser.parseFolderItems(ok(answer), sharer)["folders"][0]["shared_by"], sharer);

    // An empty or non-JSON body is an empty listing; properties must be an object.
    EXPECT_EQ(parser.parseDirectoryItems(HttpResponse(200, "")),
              json({{"success", true}, {"folders", json::array()}}));
    EXPECT_EQ(parser.parseDirectoryItems(HttpResponse(200, "<html>")),
              json({{"success", true}, {"folders", json::array()}}));
    json badProperties = folder("X", "x");
    badProperties["properties"] = "created_by";
    EXPECT_THROW(parser.parseDirectoryItems(ok({{"files", {badProperties}}})), json::type_error);
}

TEST(GoogleDriveSharingParserTest, SharedDriveFoldersAreReducedRecords) {
    json own = folder("T", "Ovelin");
    own["properties"] = {{"created_by", "Ovelin"}};
    own["modifiedTime"] = kModified;
    own["owners"] = {{{"emailAddress", "ann@x"}}};
    own["sharingUser"] = {{"emailAddress", "bob@x"}};
    GoogleDriveParser parser;
    const json reply = parser.parseDriveFolders(ok({{"files", {own}}}));
    ASSERT_EQ(reply["folders"].size(), 1u); // the top folder is kept here
    EXPECT_EQ(reply["folders"][0], json({{"created_time", DateUtils::toEpochSeconds(kCreated)},
                                         {"id", "T"},
                                         {"name", "Ovelin"},
                                         {"web_url", ""},
                                         {"modified", DateUtils::toEpochSeconds(kModified)},
                                         {"modifiedString", kModified},
                                         {"parent_details", json::object()}}));
    // Folders without a modification time are refused.
    EXPECT_THROW(parser.parseDriveFolders(ok({{"files", {folder("A", "a")}}})), json::type_error);
}

TEST(GoogleDriveSharingParserTest, SharedItemsLeaveOutTheUsersOwnFolders) {
    json mine = folder("M", "mine");
    mine["owners"] = {{{"emailAddress", "ann@x"}, {"displayName", "Ann"}}};
    json theirs = folder("O", "theirs");
    theirs["owners"] = {{{"emailAddress", "bob@x"}, {"displayName", "Bob"}}};
    theirs["sharingUser"] = {{"emailAddress", "carl@x"}, {"displayName", "Carl"}};
    theirs["parents"] = {"P"};
    json ownerless = folder("N", "ownerless");
    for (json* f : {&mine, &theirs, &ownerless})
        (*f)["modifiedTime"] = kModified;
    const json answer = {{"files", {mine, theirs, ownerless}}};

    GoogleDriveParser parser;
    const json reply = parser.parseSharedItems(ok(answer), "ann@x");
    ASSERT_EQ(reply["folders"].size(), 2u);
    EXPECT_EQ(reply["folders"][0], json({{"name", "theirs"},
                                         {"id", "O"},
                                         {"owner_details", {{"email", "bob@x"}, {"displayName", "Bob"}}},
                                         {"modified", DateUtils::toEpochSeconds(kModified)},
                                         {"modifiedString", kModified},
                                         {"parent_details", {{"id", "P"}}},
                                         {"shared_by", {{"email", "carl@x"}, {"name", "Carl"}}}}));
    EXPECT_EQ(reply["folders"][1]["owner_details"], json({{"email", ""}, {"displayName", ""}}));
    EXPECT_EQ(reply["folders"][1]["shared_by"], json({{"email", ""}, {"name", ""}}));

    // With no own address, a folder without owners counts as the user's own.
    EXPECT_EQ(parser.parseSharedItems(ok(answer), "")["folders"].size(), 2u);
    EXPECT_EQ(parser.parseSharedItems(ok(answer), "")["folders"][1]["id"], "O");
}

TEST(GoogleDriveSharingParserTest, ItemDetailsCapabilitiesAndWritePermission) {
    GoogleDriveParser parser;
    const json item = parser.parseItemDetails(ok(folder("F", "Team")));
    EXPECT_EQ(item["success"], true);
    EXPECT_EQ(item["shared_by"], json::object());
    EXPECT_THROW(parser.parseItemDetails(HttpResponse(200, "")), json::type_error);

    EXPECT_EQ(parser.parseItemCapabilities(ok(
                  {{"id", "F"}, {"name", "n"}, {"trashed", true}, {"capabilities", {{"canEdit", false}}}})),
              json({{"id", "F"},
                    {"name", "n"},
                    {"trashed", true},
                    {"capabilities", {{"canEdit", false}}},
                    {"success", true}}));
    EXPECT_EQ(parser.parseItemCapabilities(HttpResponse(200, "")), json({{"id", ""},
                                                                         {"name", ""},
                                                                         {"trashed", false},
                                                                         {"capabilities", json::object()},
                                                                         {"success", true}}));

    EXPECT_EQ(parser.parseWritePermission(ok({{"capabilities", {{"canEdit", true}}}})),
              json({{"have_write_permission", true}, {"result", true}}));
    for (const char* body : {"", "{}", R"({"capabilities":{}})", R"({"capabilities":{"canEdit":"yes"}})"}) {
        SCOPED_TRACE(body);
        EXPECT_THROW(parser.parseWritePermission(HttpResponse(200, body)), json::type_error);
    }

    // Teams and channels do not exist on Google Drive.
    ITeamShareParser& shareParser = parser;
    EXPECT_TRUE(shareParser.parseJoinedTeams(ok({{"value", json::array()}})).is_null());
    EXPECT_TRUE(shareParser.parseTeamChannels(ok({{"value", json::array()}})).is_null());
}

TEST(GoogleDriveSharingParserTest, SharedDrives) {
    GoogleDriveParser parser;
    EXPECT_EQ(parser.parseSharedDrive(ok({{"id", "D1"}, {"name", "Finance"}, {"createdTime", kCreated}})),
              json({{"displayName", "Finance"},
                    {"name", "Finance"},
                    {"id", "D1"},
                    {"created_time", DateUtils::toEpochSeconds(kCreated)},
                    {"capabilities", json::object()},
                    {"success", true}}));
    EXPECT_THROW(parser.parseSharedDrive(ok({{"id", "D1"}})), json::type_error);

    auto drive = [](const char* id, bool canEdit, bool hidden) {
        json d = {{"id", id},
                  {"name", std::string("n") + id},
                  {"createdTime", kCreated},
                  {"capabilities", {{"canEdit", canEdit}}}};
        if (hidden)
            d["hidden"] = true;
        return d;
    };
    const json answer = {{"drives",
                          {drive("a", true, false), drive("b", false, false), drive("c", true, true),
                           drive("d", false, true)}}};
    auto ids = [](const json& reply) {
        std::vector<std::string> out;
        for (const json& entry : reply["shared_drives"])
            out.push_back(entry["id"]);
        return out;
    };
    EXPECT_EQ(ids(parser.parseSharedDrives(ok(answer), false)), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(ids(parser.parseSharedDrives(ok(answer), true)), (std::vector<std::string>{"a"}));
    EXPECT_EQ(parser.parseSharedDrives(ok(answer), true)["shared_drives"][0],
              json({{"id", "a"}, {"displayName", "na"}, {"name", "na"}, {"createdTime", kCreated}}));
    EXPECT_EQ(parser.parseSharedDrives(HttpResponse(200, ""), true),
              json({{"shared_drives", json::array()}, {"success", true}}));
    EXPECT_THROW(parser.parseSharedDrives(ok({{"drives", {{{"id", "x"}}}}}), false), json::type_error);
}

} // namespace
} // namespace Ovelin
