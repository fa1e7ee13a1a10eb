#include "sync/clients/GoogleDriveParser.h"
#include "network/HttpResponse.h"
#include "security/AuthID.h"
#include "utils/DateUtils.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace Ovelin {
namespace {

using nlohmann::json;

HttpResponse answer(int status, const std::string& body) {
    return HttpResponse(status, body);
}

HttpResponse answer(int status, const json& body) {
    return HttpResponse(status, body.dump());
}

json fileAnswer() {
    return {{"id", "f1"},
            {"name", "vault.ovelindbsync"},
            {"size", "12345678901"},
            {"md5Checksum", "abc"},
            {"mimeType", "application/octet-stream"},
            {"trashed", false},
            {"modifiedTime", "2024-01-02T03:04:05.678Z"}};
}

class GoogleDriveParserTest : public ::testing::Test {
protected:
    GoogleDriveParser parser;
};

TEST_F(GoogleDriveParserTest, FailedAnswersBecomeErrorRepliesWithTheirStatus) {
    const json driveError = {
        {"error",
         {{"code", 403},
          {"message", "The user's Drive storage quota has been exceeded."},
          {"status", "PERMISSION_DENIED"},
          {"errors", json::array({{{"reason", "storageQuotaExceeded"}, {"domain", "usageLimits"}}})}}}};
    struct Case {
        const char* label;
        HttpResponse response;
        int state;
        json expected;
    };
    const Case cases[] = {
        {"drive error object",
         answer(403, driveError),
         8,
         {{"success", false},
          {"error_code", 403},
          {"error_string", ""},
          {"error_message", "The user's Drive storage quota has been exceeded."},
          {"status", "PERMISSION_DENIED"},
          {"reason", "storageQuotaExceeded"},
          {"error_state", 8},
          {"result", false}}},
        {"html page keeps the whole text",
         answer(502, std::string("<html>Bad gateway</html>")),
         4,
         {{"success", false},
          {"error_code", 502},
          {"error_string", "<html>Bad gateway</html>"},
          {"error_state", 4},
          {"result", false}}},
        {"empty body",
         answer(401, std::string()),
         5,
         {{"success", false},
          {"error_code", 401},
          {"error_string", ""},
          {"error_state", 5},
          {"result", false}}},
        {"error that is a text",
         answer(400, json{{"error", "invalid_grant"}}),
         1,
         {{"success", false},
          {"error_code", 400},
          {"error_string", ""},
          {"error_state", 1},
          {"result", false}}},
        {"error object without errors or message",
         answer(404, json{{"error", {{"message", 7}}}}),
         4,
         {{"success", false},
          {"error_code", 404},
          {"error_string", ""},
          {"error_message", ""},
          {"status", ""},
          {"error_state", 4},
          {"result", false}}},
        {"transfer failure",
         answer(7, std::string("Couldn't connect to server")),
         7,
         {{"success", false},
          {"error_code", 7},
          {"error_string", "Couldn't connect to server"},
          {"error_state", 7},
          {"result", false}}},
        // A good answer in a state no request has is still reported as a failure.
        {"unknown state",
         answer(200, json{{"kind", "drive#file"}}),
         2,
         {{"success", false},
          {"error_code", 200},
          {"error_string", ""},
          {"error_state", 2},
          {"result", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(parser.parseAdaptor(c.response, c.state), c.expected);
    }
}

TEST_F(GoogleDriveParserTest, FileMetadataCarriesRevisionSizeAndType) {
    const json reply = parser.parseAdaptor(answer(200, fileAnswer()), 4);
    const std::int64_t seconds = DateUtils::toEpochSeconds("2024-01-02T03:04:05.678Z");
    ASSERT_GT(seconds, 0);
    EXPECT_EQ(reply, (json{{"id", "f1"},
                           {"name", "vault.ovelindbsync"},
                           {"size", 12345678901ULL},
                           {"md5Checksum", "abc"},
                           {"type", "file"},
                           {"trashed", false},
                           {"modified", seconds},
                           {"revision", std::to_string(seconds)},
                           {"modifiedString", "2024-01-02T03:04:05.678Z"}}));

    json odd = fileAnswer();
    odd["size"] = " 12";
    odd["mimeType"] = "application/vnd.google-apps.document";
    odd["capabilities"] = {{"canEdit", false}};
    const json oddReply = parser.parseAdaptor(answer(200, odd), 4);
    EXPECT_EQ(oddReply["size"], 0) << "a size that does not start with a digit reads as 0";
    EXPECT_EQ(oddReply["type"], "TYPE_NOT_SUPPORTED");
    EXPECT_FALSE(oddReply.contains("error_code")) << "capabilities without canDownload allow the download";
}

TEST_F(GoogleDriveParserTest, FileThatMayNotBeDownloadedIsRefused) {
    json locked = fileAnswer();
    locked["capabilities"] = {{"canDownload", false}};
    EXPECT_EQ(
        parser.parseAdaptor(answer(200, locked), 4),
        (json{{"error_code", -952},
              {"error_state", 4},
              {"error_string", "User do not have sufficient permission to download to download the vault."},
              {"result", false},
              {"success", false}}));
}

TEST_F(GoogleDriveParserTest, AnswersLackingRequiredMembersRaiseTheJsonTypeError) {
    json noChecksum = fileAnswer();
    noChecksum.erase("md5Checksum");
    json notText = fileAnswer();
    notText["id"] = 42;
    struct Case {
        const char* label;
        HttpResponse response;
        int state;
    };
    const Case cases[] = {
        {"metadata without md5Checksum", answer(200, noChecksum), 4},
        {"metadata with a numeric id", answer(200, notText), 4},
        {"listing entry without mimeType",
         answer(200, json{{"files", json::array({{{"id", "1"}, {"name", "a"}}})}}), 5},
        {"listing entry that is not an object", answer(200, json{{"files", json::array({"x"})}}), 5},
        {"code exchange without refresh token",
         answer(200, json{{"access_token", "a"}, {"expires_in", 3599}}), 0},
        {"upload without modifiedTime", answer(200, json{{"id", "1"}}), 8},
        {"user without e-mail", answer(200, json{{"user", {{"displayName", "Ann"}}}}), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_THROW(parser.parseAdaptor(c.response, c.state), json::type_error);
    }
}

TEST_F(GoogleDriveParserTest, ListingsTypeEntriesAndMarkTheProgramsFolders) {
    EXPECT_TRUE(parser.parseAdaptor(answer(200, json{{"files", json::array()}}), 5).is_null());
    EXPECT_TRUE(parser.parseAdaptor(answer(200, json{{"kind", "drive#fileList"}}), 5).is_null());

    const json listing = {
        {"files", json::array({{{"id", "d1"},
                                {"name", "Team.ovelin"},
                                {"mimeType", "application/vnd.google-apps.folder"},
                                {"properties", {{"created_by", "Ovelin"}}}},
                               {{"id", "d2"},
                                {"name", "Other"},
                                {"mimeType", "application/vnd.google-apps.folder"},
                                {"properties", {{"created_by", "ovelin"}}}},
                               {{"id", "f1"},
                                {"name", "vault.ovelindbsync"},
                                {"mimeType", "application/x-www-form-urlencoded"},
                                {"md5Checksum", "m1"}},
                               {{"id", "f2"}, {"name", "photo.png"}, {"mimeType", "image/png"}}})}};
    EXPECT_EQ(parser.parseAdaptor(answer(200, listing), 5), json::parse(R"([
        {"name":"Team.ovelin","id":"d1","type":"folder","folder_uploaded_by_ovelin":true,"md5Checksum":""},
        {"name":"Other","id":"d2","type":"folder","folder_uploaded_by_ovelin":false,"md5Checksum":""},
        {"name":"vault.ovelindbsync","id":"f1","type":"file","folder_uploaded_by_ovelin":false,"md5Checksum":"m1"},
        {"name":"photo.png","id":"f2","type":"TYPE_NOT_SUPPORTED","folder_uploaded_by_ovelin":false,"md5Checksum":""}])"));
}

TEST_F(GoogleDriveParserTest, UploadCreateAndDeleteAnswers) {
    const json uploaded = parser.parseAdaptor(answer(200, json{{"id", "f9"},
                                                               {"name", "a.ovelinattach"},
                                                               {"modifiedTime", "2024-05-06T07:08:09Z"},
                                                               {"parents", json::array({"p1", "p2"})}}),
                                              8);
    EXPECT_EQ(uploaded["id"], "f9");
    EXPECT_EQ(uploaded["size"], 0);
    EXPECT_EQ(uploaded["content_hash"], "");
    EXPECT_EQ(uploaded["app_folder_id"], "p1");
    EXPECT_EQ(uploaded["revision"], std::to_string(DateUtils::toEpochSeconds("2024-05-06T07:08:09Z")));

    const json bare = parser.parseAdaptor(
        answer(200, json{{"modifiedTime", "2024-05-06T07:08:09Z"}, {"name", nullptr}}), 8);
    EXPECT_EQ(bare["name"], "");
    EXPECT_EQ(bare["id"], "");
    EXPECT_FALSE(bare.contains("app_folder_id"));

    EXPECT_EQ(parser.parseAdaptor(answer(200, json{{"id", "d"}, {"name", "n"}}), 6),
              (json{{"name", "n"}, {"id", "d"}, {"success", true}}));

    EXPECT_EQ(parser.parseAdaptor(answer(204, std::string()), 9), (json{{"error", false}}));
    EXPECT_EQ(parser.parseAdaptor(answer(200, std::string()), 9), (json{{"error", true}}));
    EXPECT_EQ(parser.parseAdaptor(answer(204, std::string("x")), 9), (json{{"error", true}}));

    EXPECT_EQ(parser.parseAdaptor(answer(200, std::string()), 7), json::object())
        << "the content went into the file";
}

TEST_F(GoogleDriveParserTest, TokenAndUserAnswers) {
    const std::uint64_t before = currentTimeSeconds();
    const json tokens = parser.parseAdaptor(
        answer(200, json{{"access_token", "a"}, {"refresh_token", "r"}, {"expires_in", 3599}}), 0);
    EXPECT_EQ(tokens["access_token"], "a");
    EXPECT_EQ(tokens["refresh_token"], "r");
    EXPECT_GE(tokens["epoch_expires_in"].get<std::uint64_t>(), before + 3599);
    EXPECT_LE(tokens["epoch_expires_in"].get<std::uint64_t>(), currentTimeSeconds() + 3599);

    const json refreshed =
        parser.parseAdaptor(answer(200, json{{"access_token", "a2"}, {"expires_in", 60}}), 1);
    EXPECT_EQ(refreshed["result"], true);
    EXPECT_EQ(refreshed["access_token"], "a2");
    EXPECT_FALSE(refreshed.contains("refresh_token")) << "Google's refresh answer carries none";
    const json refused = parser.parseAdaptor(answer(200, json{{"expires_in", 60}}), 1);
    EXPECT_EQ(refused["result"], false);
    EXPECT_EQ(refused["access_token"], "");

    const json user = parser.parseAdaptor(
        answer(200, json{{"user", {{"displayName", "Ann Lee"}, {"emailAddress", "ann@example.com"}}}}), 3);
    const std::string joined = std::string("Ann Lee") + "ann@example.com";
    EXPECT_EQ(user, (json{{"username", "Ann Lee"},
                          {"email", "ann@example.com"},
                          {"user_id", std::to_string(fnv1a64(joined.data(), joined.size()))}}));
    const json swapped = parser.parseAdaptor(
        answer(200, json{{"user", {{"displayName", "ann@example.com"}, {"emailAddress", "Ann Lee"}}}}), 3);
    EXPECT_NE(swapped["user_id"], user["user_id"]) << "the name is hashed first";
    EXPECT_EQ(parser.parseAdaptor(answer(200, json{{"kind", "drive#about"}}), 3), (json{{"error", true}}));
}

} // namespace
} // namespace Ovelin
