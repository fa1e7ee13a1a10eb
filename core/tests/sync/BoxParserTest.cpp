#include "sync/clients/BoxParser.h"
#include "network/HttpResponse.h"
#include "utils/DateUtils.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace Ovelin {
namespace {

using nlohmann::json;

TEST(BoxParserTest, ErrorAnswersKeepTheBodyAndAddStatusAndState) {
    const json unauthorised =
        BoxParser().parseAdaptor(HttpResponse(401, R"({"type":"error","status":401})"), 5);
    EXPECT_EQ(unauthorised, json({{"type", "error"},
                                  {"status", 401},
                                  {"error_summary", nullptr},
                                  {"error_description", nullptr},
                                  {"error", nullptr},
                                  {"error_code", 401},
                                  {"error_state", 5},
                                  {"error_string", ""},
                                  {"result", false}}));

    struct Case {
        const char* name;
        int status;
        std::string body;
        int state;
        std::string message;
    };
    const Case cases[] = {
        {"description", 400, R"({"error":"invalid_grant","error_description":"Auth code expired"})", 0,
         "Auth code expired"},
        {"summary wins", 400, R"({"error_summary":"sum","error_description":"desc"})", 1, "sum"},
        {"body that is not JSON", 500, "upstream <b>down</b>", 4, "upstream <b>down</b>"},
        {"JSON that is no object", 503, "[1,2]", 4, "[1,2]"},
        {"empty body", 404, "", 9, ""},
        {"local failure", -988, "Local File does not exists.", 8, "Local File does not exists."},
        {"success in state 2", 200, "{}", 2, ""},
        {"success in state 10", 200, "", 10, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const json result = BoxParser().parseAdaptor(HttpResponse(c.status, c.body), c.state);
        EXPECT_EQ(result["error_code"], c.status);
        EXPECT_EQ(result["error_state"], c.state);
        EXPECT_EQ(result["error_string"], c.message);
        EXPECT_EQ(result["result"], false);
    }
    // The answer's own members stay.
    EXPECT_EQ(BoxParser().parseAdaptor(HttpResponse(400, R"({"error":"invalid_grant"})"), 0)["error"],
              "invalid_grant");
}

TEST(BoxParserTest, FileMetadata) {
    const std::string file = R"({"type":"file","id":"11","name":"vault.ovelindbsync","size":4096,
        "sha1":"85136c79","modified_at":"2024-03-01T10:00:00-08:00"})";
    EXPECT_EQ(BoxParser().parseAdaptor(HttpResponse(200, file), 4),
              json({{"id", "11"},
                    {"name", "vault.ovelindbsync"},
                    {"type", "file"},
                    {"size", 4096},
                    {"content_hash", "85136c79"},
                    {"modified", 1709316000},
                    {"revision", "1709316000"},
                    {"modifiedString", "2024-03-01T10:00:00-08:00"}}));

    const json untyped = BoxParser().parseAdaptor(HttpResponse(200, R"({"id":"2","modified_at":"x"})"), 4);
    EXPECT_EQ(untyped["type"], "file");
    EXPECT_EQ(untyped["size"], 0);
    EXPECT_EQ(untyped["revision"], "0");

    const json folder = BoxParser().parseAdaptor(
        HttpResponse(200, R"({"type":"folder","id":"3","size":9,"modified_at":"2024-03-01T18:00:00Z"})"), 4);
    EXPECT_EQ(folder["type"], "folder");
    EXPECT_FALSE(folder.contains("size"));
    EXPECT_FALSE(folder.contains("content_hash"));

    // Sizes are kept to 32 bits.
    const json huge = BoxParser().parseAdaptor(
        HttpResponse(200, R"({"id":"4","size":3000000000,"modified_at":"2024-03-01T18:00:00Z"})"), 4);
    EXPECT_LT(huge["size"].get<std::int64_t>(), 0);

    EXPECT_THROW(BoxParser().parseAdaptor(HttpResponse(200, R"({"id":"5"})"), 4), json::type_error);
    EXPECT_THROW(BoxParser().parseAdaptor(HttpResponse(200, "not json"), 4), json::parse_error);
}

TEST(BoxParserTest, FolderListingAndUpload) {
    const json listing = BoxParser().parseAdaptor(
        HttpResponse(200, R"({"total_count":2,"entries":[{"type":"folder","id":"7","name":"Ovelin"},
            {"type":"file","id":"8","name":"a.txt","etag":"0"}],"offset":0,"limit":1000})"),
        5);
    EXPECT_EQ(listing, json::array({{{"name", "Ovelin"}, {"id", "7"}, {"type", "folder"}},
                                    {{"name", "a.txt"}, {"id", "8"}, {"type", "file"}}}));
    EXPECT_TRUE(BoxParser().parseAdaptor(HttpResponse(200, R"({"entries":[]})"), 5).is_null());
    EXPECT_THROW(BoxParser().parseAdaptor(HttpResponse(200, R"({"entries":[{"name":"x"}]})"), 5),
                 json::type_error);

    const json uploaded = BoxParser().parseAdaptor(
        HttpResponse(201, R"({"total_count":1,"entries":[{"type":"file","id":"9","name":"/v","sha1":"s",
            "size":3,"modified_at":"2024-03-01T18:00:00Z"}]})"),
        8);
    EXPECT_EQ(uploaded["id"], "9");
    EXPECT_EQ(uploaded["content_hash"], "s");
    EXPECT_EQ(uploaded["revision"], "1709316000");
    EXPECT_TRUE(
        BoxParser().parseAdaptor(HttpResponse(201, R"({"total_count":0,"entries":[]})"), 8).is_null());
}

TEST(BoxParserTest, DownloadDeleteAndCreateFolder) {
    EXPECT_EQ(BoxParser().parseAdaptor(HttpResponse(200, ""), 7), json({{"result", true}}));
    EXPECT_EQ(BoxParser().parseAdaptor(HttpResponse(202, ""), 7),
              json({{"result", false}, {"error_code", 202}}));
    EXPECT_THROW(BoxParser().parseAdaptor(HttpResponse(200, "binary?"), 7), json::parse_error);

    EXPECT_EQ(BoxParser().parseAdaptor(HttpResponse(204, ""), 9), json({{"result", true}}));
    EXPECT_EQ(BoxParser().parseAdaptor(HttpResponse(200, ""), 9), json({{"result", false}}));

    EXPECT_EQ(
        BoxParser().parseAdaptor(HttpResponse(201, R"({"type":"folder","id":"12","name":"Ovelin"})"), 6),
        json({{"name", "Ovelin"}, {"id", "12"}}));
}

TEST(BoxParserTest, TokenAndAccountAnswers) {
    const auto now = static_cast<std::int64_t>(currentTimeSeconds());
    const json tokens = BoxParser().parseAdaptor(
        HttpResponse(200, R"({"access_token":"A","refresh_token":"R","expires_in":3600})"), 0);
    EXPECT_EQ(tokens["access_token"], "A");
    EXPECT_GE(tokens["epoch_expires_in"].get<std::int64_t>(), now + 3600);
    EXPECT_THROW(BoxParser().parseAdaptor(HttpResponse(200, R"({"access_token":"A"})"), 0), json::type_error);

    const json refreshed = BoxParser().parseAdaptor(
        HttpResponse(200, R"({"access_token":"B","refresh_token":"S","expires_in":60})"), 1);
    EXPECT_EQ(refreshed["result"], true);
    EXPECT_EQ(refreshed["refresh_token"], "S");
    // Box always sends a new refresh token; an answer without one is no refresh.
    const json halfway = BoxParser().parseAdaptor(HttpResponse(200, R"({"access_token":"B"})"), 1);
    EXPECT_EQ(halfway["result"], false);
    EXPECT_EQ(halfway["refresh_token"], "");
    EXPECT_EQ(halfway["access_token"], "B");

    EXPECT_EQ(BoxParser().parseAdaptor(HttpResponse(200, R"({"id":"u1","name":"Ann","login":"a@b.c"})"), 3),
              json({{"email", "a@b.c"}, {"username", "Ann"}, {"user_id", "u1"}}));
}

} // namespace
} // namespace Ovelin
