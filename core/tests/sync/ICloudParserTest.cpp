#include "network/HttpResponse.h"
#include "sync/clients/ICloudDriveParser.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace Ovelin {
namespace {

using nlohmann::json;

json parse(int status, const std::string& body, int state) {
    return ICloudDriveParser().parseAdaptor(HttpResponse(status, body), state);
}

TEST(ICloudParserTest, ServiceErrorsBecomeErrorObjects) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        int state;
        json expected;
    };
    const Case cases[] = {
        {"first record not found", 200,
         R"({"records":[{"recordName":"/a","serverErrorCode":"NOT_FOUND","reason":"gone"}]})", 4,
         {{"error_code", 404}, {"error", "NOT_FOUND"}, {"error_string", "gone"}, {"error_state", 4}}},
        {"unknown code", 200, R"({"serverErrorCode":"SOMETHING_NEW"})", 8,
         {{"error_code", 400}, {"error", "SOMETHING_NEW"}, {"error_string", "error"}, {"error_state", 8}}},
        {"sign-in needed, even for the account state", 200,
         R"({"serverErrorCode":"AUTHENTICATION_REQUIRED","reason":"log in"})", 3,
         {{"error_code", 421}, {"error", "AUTHENTICATION_REQUIRED"}, {"error_string", "log in"}, {"error_state", 3}}},
        {"HTML error page", 502, "<html>bad gateway</html>", 9,
         {{"error_code", 502}, {"error", ""}, {"error_string", "<html>bad gateway</html>"}, {"error_state", 9}}},
        {"plain text with a good status", 200, "not json", 4,
         {{"error_code", 200}, {"error", ""}, {"error_string", "not json"}, {"error_state", 4}}},
        {"error status without a body", 500, "", 4, nullptr},
        {"folder listing is not a state of this store", 200, "{}", 5, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse(c.status, c.body, c.state), c.expected);
    }
    // Only the first record decides; a null code is no code.
    EXPECT_FALSE(ICloudDriveParser().hasServerError(
        HttpResponse(200, R"({"records":[{"recordName":"a"},{"serverErrorCode":"NOT_FOUND"}]})")));
    EXPECT_FALSE(ICloudDriveParser().hasServerError(HttpResponse(200, R"({"serverErrorCode":null})")));
}

TEST(ICloudParserTest, RecordsGiveTheirFileAndRevision) {
    const std::string lookup = R"({"records":[{"recordName":"/x"},
        {"recordName":"/vault.ovelindbsync","recordChangeTag":"k1",
         "fields":{"TarnvexFile":{"value":{"fileChecksum":"abc","size":4096,"downloadURL":"https://d/1"}}},
         "modified":{"timestamp":1700000000}}]})";
    const json meta = parse(200, lookup, 4);
    EXPECT_EQ(meta, json({{"error_state", 4},
                          {"name", "/vault.ovelindbsync"},
                          {"content_hash", "abc"},
                          {"size", 4096},
                          {"downloadURL", "https://d/1"},
                          {"modified", 1700000000},
                          {"revision", "1700000000"},
                          {"result", true}}));
    EXPECT_EQ(parse(200, R"({"records":[{"recordName":"/x"}]})", 7),
              json({{"error_state", 4}, {"result", false}, {"error_code", 404}}));

    // The stamp is read as the service's 32-bit number.
    struct Stamp {
        std::int64_t timestamp;
        std::uint64_t modified;
    };
    const Stamp stamps[] = {{(1LL << 32) + 5, 5},
                            {1LL << 31, UINT64_MAX - (1ULL << 31) + 1},
                            {123, 123}};
    for (const Stamp& s : stamps) {
        SCOPED_TRACE(s.timestamp);
        const json record = {{"recordName", "r"},
                             {"fields", {{"TarnvexFile", {{"value", json::object()}}}}},
                             {"modified", {{"timestamp", s.timestamp}}}};
        const json result = parse(200, json{{"records", json::array({record})}}.dump(), 8);
        EXPECT_EQ(result["modified"], s.modified);
        EXPECT_EQ(result["revision"], std::to_string(s.modified));
    }
}

TEST(ICloudParserTest, AccountUploadAndDeleteAnswers) {
    struct Case {
        const char* name;
        std::string body;
        std::string displayName;
    };
    const Case names[] = {
        {"both", R"({"nameComponents":{"givenName":"Ada","familyName":"Byron"}})", "Ada Byron"},
        {"family only", R"({"nameComponents":{"familyName":"Byron"}})", "Byron"},
        {"none", R"({"email":"a@b.c","userRecordName":"_u1"})", ""},
    };
    for (const Case& c : names) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse(200, c.body, 3)["displayName"], c.displayName);
    }
    EXPECT_EQ(parse(200, R"({"email":"a@b.c","userRecordName":"_u1"})", 3),
              json({{"email", "a@b.c"}, {"user_id", "_u1"}, {"displayName", ""}}));

    // An upload answer without a modification stamp has no revision.
    EXPECT_EQ(parse(200, R"({"records":[{"recordName":"/a","fields":{"TarnvexFile":{"value":{"size":3}}}}]})", 8),
              json({{"name", "/a"}, {"content_hash", ""}, {"size", 3}, {"downloadURL", ""}}));
    EXPECT_EQ(parse(200, R"({"records":[]})", 9), json({{"name", ""}}));
    EXPECT_EQ(parse(200, R"({"records":[{"recordName":"/gone"}]})", 9), json({{"name", "/gone"}}));
}

} // namespace
} // namespace Ovelin
