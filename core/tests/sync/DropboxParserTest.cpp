#include "sync/clients/DropboxParser.h"
#include "network/HttpResponse.h"
#include "utils/DateUtils.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace Ovelin {
namespace {

using nlohmann::json;

HttpResponse reply(int status, const std::string& body) {
    HttpResponse response(status, body);
    return response;
}

TEST(DropboxParserTest, ErrorAnswersCarryStatusStateAndMessage) {
    const std::string notFound = R"({"error_summary":"path/not_found/..","error":{".tag":"path"}})";
    const std::string full =
        R"({"error_summary":"path/insufficient_space/","error":{"reason":{".tag":"insufficient_space"}}})";
    const std::string conflict =
        R"({"error_summary":"path/conflict/","error":{"reason":{".tag":"conflict"}}})";
    struct Case {
        const char* name;
        int status;
        std::string body;
        int state;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {"missing file reads as not found", 409, notFound, 4, 404, "path/not_found/.."},
        {"409 outside metadata keeps its status", 409, notFound, 9, 409, "path/not_found/.."},
        {"full account on upload", 409, full, 8, DropboxParser::insufficientSpaceCode, "insufficient_space"},
        {"other upload conflict", 409, conflict, 8, 409, "path/conflict/"},
        {"description wins over summary", 400, R"({"error_description":"bad code","error_summary":"s"})", 0,
         400, "bad code"},
        {"body that is not JSON", 401, "Unauthorized <html>", 5, 401, "Unauthorized <html>"},
        {"transport failure", 7, "Couldn't connect to server", 7, 7, "Couldn't connect to server"},
        {"successful answer in an unknown state", 200, "{}", 2, 200, ""},
        {"local failure made by the adaptor", -988, "Local File does not exists.", 8, -988,
         "Local File does not exists."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json result = DropboxParser().parseAdaptor(reply(c.status, c.body), c.state);
        EXPECT_EQ(result, json({{"error_code", c.code},
                                {"error_state", c.state},
                                {"error_string", c.message},
                                {"result", false}}));
    }
}

TEST(DropboxParserTest, FileMetadataAndUploadAnswers) {
    const std::string body = R"({"name":"vault.ovelindbsync","id":"id:a1","rev":"015f","size":2048,
        "content_hash":"abc","path_lower":"/vault.ovelindbsync","server_modified":"2024-03-01T10:00:00Z"})";
    const json meta = DropboxParser().parseAdaptor(reply(200, body), 4);
    EXPECT_EQ(meta, json({{"name", "vault.ovelindbsync"},
                          {"id", "id:a1"},
                          {"revision", "015f"},
                          {"size", 2048},
                          {"content_hash", "abc"},
                          {"path", "/vault.ovelindbsync"},
                          {"modified", 1709287200},
                          {"modifiedString", "2024-03-01T10:00:00Z"}}));
    json uploaded = meta;
    uploaded.erase("path");
    EXPECT_EQ(DropboxParser().parseAdaptor(reply(200, body), 8), uploaded);

    // A successful answer without what the result needs is not a result.
    EXPECT_THROW(DropboxParser().parseAdaptor(reply(200, R"({"name":"x","id":"i"})"), 4), json::type_error);
    EXPECT_THROW(DropboxParser().parseAdaptor(reply(200, "<html>"), 8), json::parse_error);
}

TEST(DropboxParserTest, FolderListingSkipsDeletedEntries) {
    const std::string body = R"({"entries":[
        {".tag":"folder","name":"Sub","id":"id:f","path_lower":"/sub"},
        {".tag":"deleted","name":"old","path_lower":"/old"},
        {".tag":"file","name":"A.ovelinattach","id":"id:1","path_lower":"/a.ovelinattach","rev":"r1",
         "size":5,"server_modified":"2024-03-01T10:00:00Z"}],"has_more":true})";
    const json listing = DropboxParser().parseAdaptor(reply(200, body), 5);
    ASSERT_TRUE(listing.is_array());
    ASSERT_EQ(listing.size(), 2u);
    EXPECT_EQ(listing[0], json({{"name", "Sub"}, {"id", "id:f"}, {"path", "/sub"}, {"type", "folder"}}));
    EXPECT_EQ(listing[1]["path"], "/a.ovelinattach");
    EXPECT_EQ(listing[1]["revision"], "r1");
    EXPECT_EQ(listing[1]["modified"], 1709287200);

    EXPECT_TRUE(DropboxParser().parseAdaptor(reply(200, R"({"entries":[{".tag":"deleted"}]})"), 5).is_null());
    EXPECT_TRUE(DropboxParser().parseAdaptor(reply(200, R"({"entries":[]})"), 5).is_null());
    EXPECT_THROW(DropboxParser().parseAdaptor(reply(200, R"({"cursor":"c"})"), 5), json::type_error);
}

TEST(DropboxParserTest, DownloadMetadataComesFromTheResultHeader) {
    HttpResponse response(200, "");
    response.setHeaders(
        {{"DropBox-API-Result", R"({"name":"v","id":"id:9","rev":"7a","size":12,"content_hash":"h",)"
                                R"("server_modified":"2024-03-01T10:00:00Z"})"}});
    const json result = DropboxParser().parseAdaptor(response, 7);
    EXPECT_EQ(result["revision"], "7a");
    EXPECT_EQ(result["size"], 12);
    EXPECT_EQ(result["modified"], 1709287200);

    const json bare = DropboxParser().parseAdaptor(reply(200, ""), 7);
    EXPECT_EQ(bare, json({{"name", ""},
                          {"id", ""},
                          {"revision", ""},
                          {"size", 0},
                          {"content_hash", ""},
                          {"modified", 0},
                          {"modifiedString", ""}}));
}

TEST(DropboxParserTest, TokenAnswers) {
    const auto before = static_cast<std::int64_t>(currentTimeSeconds());
    const json tokens = DropboxParser().parseAdaptor(
        reply(200, R"({"access_token":"A","refresh_token":"R","expires_in":14400,"account_id":"dbid:1"})"),
        0);
    EXPECT_EQ(tokens["access_token"], "A");
    EXPECT_EQ(tokens["refresh_token"], "R");
    EXPECT_EQ(tokens["user_id"], "dbid:1");
    EXPECT_GE(tokens["epoch_expires_in"].get<std::int64_t>(), before + 14400);
    EXPECT_LE(tokens["epoch_expires_in"].get<std::int64_t>(), before + 14401);
    EXPECT_THROW(DropboxParser().parseAdaptor(reply(200, R"({"access_token":"A"})"), 0), json::type_error);

    const json refreshed = DropboxParser().parseAdaptor(reply(200, R"({"access_token":"B"})"), 1);
    EXPECT_EQ(refreshed["result"], true);
    EXPECT_FALSE(refreshed.contains("refresh_token"));
    // Without "expires_in" the token counts as expired a second ago.
    EXPECT_LE(refreshed["epoch_expires_in"].get<std::int64_t>(),
              static_cast<std::int64_t>(currentTimeSeconds()) - 1);

    const json empty = DropboxParser().parseAdaptor(reply(200, R"({"token_type":"bearer"})"), 1);
    EXPECT_EQ(empty["result"], false);
    EXPECT_EQ(empty["access_token"], "");
}

TEST(DropboxParserTest, AccountDeleteAndCreateFolderAnswers) {
    const json account = DropboxParser().parseAdaptor(
        reply(200, R"({"account_id":"dbid:7","email":"a@b.c","name":{"display_name":"Ann"}})"), 3);
    EXPECT_EQ(account, json({{"email", "a@b.c"}, {"user_id", "dbid:7"}, {"username", "Ann"}}));
    EXPECT_EQ(DropboxParser().parseAdaptor(reply(200, "{}"), 3),
              json({{"email", ""}, {"user_id", ""}, {"username", ""}}));

    const json removed = DropboxParser().parseAdaptor(
        reply(200, R"({"metadata":{".tag":"file","name":"v","id":"id:3","path_lower":"/v"}})"), 9);
    EXPECT_EQ(removed, json({{"name", "v"}, {"type", "file"}, {"id", "id:3"}, {"path", "/v"}}));
    EXPECT_THROW(DropboxParser().parseAdaptor(reply(200, ""), 9), json::parse_error);

    EXPECT_EQ(DropboxParser().parseAdaptor(reply(200, R"({"name":"Sub","id":"id:s"})"), 6),
              json({{"name", "Sub"}, {"id", "id:s"}}));
}

} // namespace
} // namespace Ovelin
