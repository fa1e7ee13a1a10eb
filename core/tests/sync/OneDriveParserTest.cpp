#include "network/HttpResponse.h"
#include "sync/clients/OneDriveParser.h"
#include "utils/DateUtils.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace Ovelin {
namespace {

using nlohmann::json;

json parse(int status, const std::string& body, int state) {
    return OneDriveParser().parseAdaptor(HttpResponse(status, body), state);
}

TEST(OneDriveParserTest, ErrorAnswers) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        int state;
        json expected;
    };
    const Case cases[] = {
        {"graph error", 401, R"({"error":{"code":"InvalidAuthenticationToken","message":"expired"}})", 4,
         {{"code", "InvalidAuthenticationToken"}, {"errorReason", "InvalidAuthenticationToken"},
          {"message", "expired"}, {"error_code", 401}, {"error", 401}, {"error_state", 4}}},
        {"missing access, inner reason", 403,
         R"({"error":{"code":"UnknownError","innerError":{"code":"noAppFolder"}}})", 12,
         {{"code", "UnknownError"}, {"errorReason", "noAppFolder"}, {"error_code", -958}, {"error", -958},
          {"error_state", 12}}},
        {"missing access, empty inner error", 403, R"({"error":{"code":"UnknownError","innerError":{}}})", 4,
         {{"code", "UnknownError"}, {"errorReason", "UnknownError"}, {"error_code", -958}, {"error", -958},
          {"error_state", 4}}},
        {"error as text", 400, R"({"error":"bad"})", 5,
         {{"message", "bad"}, {"error_code", 400}, {"error", 400}, {"error_state", 5}}},
        {"not json", 400, "<html/>", 5,
         {{"error_code", 400}, {"error_string", "<html/>"}, {"error_state", 5}, {"result", false}}},
        {"transport failure", 7, "Couldn't connect", 8,
         {{"error_code", 7}, {"error_string", "Couldn't connect"}, {"error_state", 8}, {"result", false}}},
        {"good answer in an unknown state", 200, "ok", 12,
         {{"error_code", 200}, {"error_string", "ok"}, {"error_state", 12}, {"result", false}}},
        {"delete answered 204", 204, "", 9, {{"result", true}}},
        {"delete answered 200", 200, "", 9, {{"error_code", 200}, {"error_state", 9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse(c.status, c.body, c.state), c.expected);
    }
}

TEST(OneDriveParserTest, ListingPagesFindTheSyncFile) {
    const std::string stamp = "2024-03-01T10:00:00Z";
    const json page = {
        {"@odata.nextLink", "https://next"},
        {"value",
         {{{"name", "vault.ovelindbsync"}, {"id", "first"}},
          {{"name", "other"}},
          {{"name", "vault.ovelindbsync"},
           {"id", "F1"},
           {"size", 2048},
           {"lastModifiedDateTime", stamp},
           {"parentReference", {{"id", "P1"}, {"path", "/drive/root:/Apps/Ovelin"}}},
           {"file", {{"hashes", {{"quickXorHash", "qx"}, {"sha1Hash", "s1"}}}}}}}}};
    const json found = parse(200, page.dump(), 4);
    const long long seconds = DateUtils::toEpochSeconds(stamp);
    EXPECT_EQ(found, json({{"@odata.nextLink", "https://next"},
                           {"id", "F1"},
                           {"name", "vault.ovelindbsync"},
                           {"app_folder_id", "P1"},
                           {"path", "/drive/root:/Apps/Ovelin"},
                           {"size", 2048},
                           {"type", "file"},
                           {"content_hash", "s1"},
                           {"modified", seconds},
                           {"revision", std::to_string(seconds)},
                           {"modifiedString", stamp}}));

    const json missing = parse(200, R"({"value":[{"name":"x"}]})", 4);
    EXPECT_EQ(missing["error_code"], 404);
    EXPECT_EQ(missing["error_string"], "File not found");
    EXPECT_EQ(missing["@odata.nextLink"], "");
    // A listing element whose file member is no object is malformed.
    EXPECT_THROW(parse(200, R"({"value":[{"name":"vault.ovelindbsync","file":3}]})", 4), json::type_error);
}

TEST(OneDriveParserTest, TokenUserFolderAndUploadAnswers) {
    const json token = parse(200, R"({"access_token":"a","refresh_token":"r"})", 0);
    EXPECT_LE(token["epoch_expires_in"].get<long long>(), static_cast<long long>(currentTimeSeconds()));
    EXPECT_THROW(parse(200, R"({"access_token":"a"})", 0), json::type_error);
    const json refresh = parse(200, R"({"access_token":"a","expires_in":3600})", 1);
    EXPECT_EQ(refresh["result"], false);
    EXPECT_EQ(refresh["refresh_token"], "");

    EXPECT_EQ(parse(200, R"({"userPrincipalName":"p@x.org","mail":null,"id":"u","displayName":"P"})", 3),
              json({{"email", "p@x.org"}, {"principal_name", "p@x.org"}, {"user_id", "u"}, {"username", "P"}}));

    EXPECT_EQ(parse(201, R"({"id":"only"})", 6), json({{"name", ""}, {"id", "only"}, {"result", true}}));
    EXPECT_EQ(parse(200, "{}", 6),
              json({{"error", "Cannot find required keys in response JSON"}, {"error_state", 6}, {"result", false}}));

    const json folder = parse(200, R"({"id":"D","name":"Apps","folder":{},"lastModifiedDateTime":"bad"})", 8);
    EXPECT_EQ(folder["type"], "folder");
    EXPECT_FALSE(folder.contains("size"));
    EXPECT_EQ(folder["revision"], "0");
}

} // namespace
} // namespace Ovelin
