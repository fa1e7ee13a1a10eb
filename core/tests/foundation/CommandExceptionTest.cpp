#include "foundation/CommandException.h"
#include "foundation/RuntimeError.h"

#include <gtest/gtest.h>

namespace Ovelin {
namespace {

TEST(CommandExceptionTest, ReplyIsCompactAndInKeyOrder) {
    const CommandException error("The root data location is empty.", -957);
    EXPECT_EQ(error.toJsonString(),
              R"({"action":"","error":"The root data location is empty.","error_code":-957,)"
              R"("server_type":0,"success":false,"type":""})");
    EXPECT_STREQ(error.what(), "The root data location is empty.");
}

TEST(CommandExceptionTest, DataCannotOverrideTheStandardMembers) {
    const nlohmann::json data = {{"success", true},   {"vault_uuid", "v-1"}, {"error", "forged"},
                                 {"error_code", 0},   {"server_type", 9},    {"type", "forged"},
                                 {"action", "forged"}};
    const CommandException error("real", -5, 3, data);
    const nlohmann::json reply = error.toJson();
    EXPECT_EQ(reply["success"], false);
    EXPECT_EQ(reply["server_type"], 3);
    EXPECT_EQ(reply["vault_uuid"], "v-1");
    EXPECT_EQ(reply["error"], "real");
    EXPECT_EQ(reply["error_code"], -5);
    EXPECT_EQ(reply["type"], "");
    EXPECT_EQ(reply["action"], "");
    EXPECT_EQ(reply.size(), 7u);
    // The thrower's data is copied, not shared.
    EXPECT_EQ(error.getData()["success"], true);
}

TEST(CommandExceptionTest, DataMembersTakeTheirPlaceInKeyOrder) {
    const CommandException error("m", 1, nlohmann::json{{"zeta", 1}, {"beta", "b"}});
    EXPECT_EQ(
        error.toJsonString(),
        R"({"action":"","beta":"b","error":"m","error_code":1,"server_type":0,"success":false,"type":"","zeta":1})");
}

TEST(CommandExceptionTest, NullDataBecomesAnObject) {
    const CommandException error("m", -1, nlohmann::json());
    EXPECT_TRUE(error.getData().is_object());
    EXPECT_EQ(error.toJson().size(), 6u);
}

TEST(CommandExceptionTest, CopyKeepsTypeAndAction) {
    const CommandException original("vault", "unlock", "Locked", -12);
    const CommandException copy(original);
    const nlohmann::json reply = copy.toJson();
    EXPECT_EQ(reply["type"], "vault");
    EXPECT_EQ(reply["action"], "unlock");
    EXPECT_EQ(reply["error"], "Locked");
    EXPECT_EQ(reply["error_code"], -12);
}

TEST(CommandExceptionTest, NonAsciiIsWrittenAsUtf8AndInvalidUtf8Fails) {
    EXPECT_EQ(CommandException("caf\xC3\xA9", 0).toJsonString().find("caf\xC3\xA9") != std::string::npos,
              true);
    EXPECT_THROW(CommandException("bad \xC3", 0).toJsonString(), nlohmann::json::type_error);
}

TEST(CommandExceptionTest, RuntimeErrorIsCaughtByItsOwnTypeAndAsCommandException) {
    try {
        throw RuntimeError("recovery failed", -77);
    } catch (const RuntimeError& error) {
        EXPECT_STREQ(error.what(), "recovery failed");
        EXPECT_EQ(error.toJson()["error_code"], -77);
    }
    EXPECT_THROW(throw RuntimeError("x", 1), CommandException);
}

TEST(ErrorResponseTest, HasExactlyThreeMembers) {
    EXPECT_EQ(makeErrorResponse("", 0).dump(), R"({"error":"","error_code":0,"success":false})");
    const nlohmann::json reply = makeErrorResponse("Not found", -404);
    EXPECT_EQ(reply.size(), 3u);
    EXPECT_EQ(reply["error_code"].get<std::int64_t>(), -404);
}

} // namespace
} // namespace Ovelin
