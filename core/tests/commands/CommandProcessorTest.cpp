#include "commands/CommandProcessor.h"
#include "commands/CommandRouter.h"
#include "commands/items/NativeItemList.h"
#include "foundation/CommandException.h"
#include "support/CommandHarness.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace Ovelin {
namespace {

using testing::CommandHarness;

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

class CommandProcessorTest : public ::testing::Test {
protected:
    CommandHarness harness;
    void SetUp() override { harness.core().setAppState(AppState::OPEN_UNLOCKED); }
};

TEST_F(CommandProcessorTest, MalformedCommandsGetTheForeignExceptionReplyAndChangeNothing) {
    const char* commands[] = {
        "",
        "not json",
        "[1,2,3]",
        "null",
        R"({"action":"generate_uuid","data":{}})",
        R"({"type":"utils","data":{}})",
        R"({"type":7,"action":"generate_uuid","data":{}})",
        R"({"type":"utils","action":["x"],"data":{}})",
        R"({"type":"utils","action":"generate_uuid","data":[]})",
        R"({"type":"utils","action":"generate_uuid"})",
        R"({"type":"utils","action":"generate_uuid","data":{"vault_uuid":5,"team_id":"local"}})",
        R"({"type":"utils","action":"generate_uuid","data":{}} // trailing comment)",
    };
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        const std::string text = CommandProcessor::processCommand(command);
        const nlohmann::json reply = nlohmann::json::parse(text);
        ASSERT_EQ(reply.size(), 3u) << text;
        EXPECT_EQ(reply["error_code"], -990);
        EXPECT_EQ(reply["success"], false);
        EXPECT_TRUE(startsWith(reply["error"].get<std::string>(), "Exception occur.")) << text;
        EXPECT_NE(reply["error"].get<std::string>(), "Exception occur.");
        EXPECT_EQ(harness.state(), AppState::OPEN_UNLOCKED);
    }
}

TEST_F(CommandProcessorTest, UnknownTypesAnswerMinusOneWithKeysInByteOrder) {
    const struct {
        const char* type;
        const char* error;
    } cases[] = {
        {"abc", "Unknown Value:'abc' for key -type-."},
        {"", "Unknown Value:'' for key -type-."},
        {"Vault", "Unknown Value:'Vault' for key -type-."},
    };
    for (const auto& c : cases) {
        const std::string reply = harness.sendRaw(
            nlohmann::json{{"type", c.type}, {"action", "x"}, {"data", nlohmann::json::object()}}.dump());
        EXPECT_EQ(reply, (nlohmann::json{{"error", c.error}, {"error_code", -1}, {"success", false}}.dump()));
        EXPECT_TRUE(startsWith(reply, R"({"error":")")) << reply;
    }
    // The shared formatter cuts its output at 399 bytes.
    const std::string longType(1000, 't');
    const nlohmann::json reply = harness.send(longType, "x");
    EXPECT_EQ(reply["error"].get<std::string>().size(), 399u);
    EXPECT_EQ(reply["error_code"], -1);
}

TEST_F(CommandProcessorTest, ProcessorFailuresBecomeRepliesKeepingTheExceptionPayload) {
    CommandRouter& router = harness.core().commandRouter();
    router.setProcessor("backup", [](const std::string& action, const nlohmann::json&) -> nlohmann::json {
        if (action == "command_exception")
            throw CommandException("Backup failed", -42, 3,
                                   {{"items", {1, 2}}, {"success", true}, {"type", "fake"}});
        if (action == "runtime")
            throw std::runtime_error("disk gone");
        if (action == "bad_utf8")
            return {{"text", std::string("\xff\xfe")}};
        if (action == "not_std")
            throw 42;
        return {{"success", true}, {"zeta", 1}, {"alpha", "é"}};
    });

    EXPECT_EQ(harness.sendRaw(R"({"type":"backup","action":"ok","data":{}})"),
              "{\"alpha\":\"é\",\"success\":true,\"zeta\":1}");

    EXPECT_EQ(harness.send("backup", "command_exception"), (nlohmann::json{{"action", ""},
                                                                           {"error", "Backup failed"},
                                                                           {"error_code", -42},
                                                                           {"items", {1, 2}},
                                                                           {"server_type", 3},
                                                                           {"success", false},
                                                                           {"type", ""}}));
    EXPECT_EQ(
        harness.send("backup", "runtime"),
        (nlohmann::json{{"error", "Exception occur.disk gone"}, {"error_code", -990}, {"success", false}}));
    const nlohmann::json badText = harness.send("backup", "bad_utf8");
    EXPECT_EQ(badText["error_code"], -990);
    const nlohmann::json foreign = harness.send("backup", "not_std");
    EXPECT_EQ(foreign["error_code"], -990);
    EXPECT_EQ(foreign["success"], false);
}

TEST_F(CommandProcessorTest, TheReadOnlyGuardOnlyLooksAtOneNamedVault) {
    // No vault is registered: a named vault the registry does not know passes
    // to its processor; "all" and "all-teams" never look.
    const nlohmann::json datas[] = {
        {{"vault_uuid", "all"}, {"team_id", "local"}},
        {{"vault_uuid", "unknown"}, {"team_id", "all-teams"}},
        {{"vault_uuid", "unknown"}, {"team_id", "local"}},
        {{"vault_uuid", ""}, {"team_id", ""}},
    };
    for (const auto& data : datas) {
        const nlohmann::json reply = harness.send("vault", "change_vault_name", data);
        EXPECT_NE(reply.value("error_code", 0), -968) << reply.dump();
    }
}

TEST_F(CommandProcessorTest, MasterSecureEntryChecksItsInputInOrder) {
    const struct {
        std::string text;
        bool withSecret;
        nlohmann::json expected;
    } cases[] = {
        {R"({"type":"master","action":"","data":{}})",
         true,
         {{"error", "Input must include non empty -action- and -type- keys."},
          {"error_code", 0},
          {"success", false}}},
        {R"({"type":"master","action":"open","data":[]})",
         true,
         {{"error", "Data is not valid object"}, {"error_code", 0}, {"success", false}}},
        {R"({"type":"vault","action":"open","data":{}})",
         true,
         {{"error", "Invalid command type while processing processMasterSecure"},
          {"error_code", 0},
          {"success", false}}},
        {R"({"type":"master","action":"open","data":{"team_id":"local"}})",
         false,
         {{"error", "Master password can not be empty"}, {"error_code", 0}, {"success", false}}},
        {R"({"type":"master","action":"nope","data":{}})",
         true,
         {{"error", "Unknown Value:'nope' for key -action- for type =Master=."},
          {"error_code", 0},
          {"success", false}}},
        {R"({"type":"master","action":"create","data":{}})",
         true,
         {{"error", "Use processMasterSecure method of commandprocessor"},
          {"error_code", 0},
          {"success", false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto secret = c.withSecret ? std::make_unique<secure_string>("pw") : nullptr;
        EXPECT_EQ(nlohmann::json::parse(CommandProcessor::processMasterSecure(c.text, secret)), c.expected);
    }
    // A missing "action" is a type error of the JSON library.
    auto secret = std::make_unique<secure_string>("pw");
    const nlohmann::json missing = nlohmann::json::parse(
        CommandProcessor::processMasterSecure(std::string(R"({"type":"master","data":{}})"), secret));
    EXPECT_EQ(missing["error_code"], -990);
}

TEST_F(CommandProcessorTest, SecureTextEntryRefusesANullSecretBeforeParsing) {
    std::unique_ptr<secure_string> none;
    const nlohmann::json reply =
        nlohmann::json::parse(CommandProcessor::processMasterSecure(secure_string("not even json"), none));
    EXPECT_EQ(reply, (nlohmann::json{{"error", "Exception occur.MP or secret is NULL"},
                                     {"error_code", -990},
                                     {"success", false}}));
    auto secret = std::make_unique<secure_string>("pw");
    const nlohmann::json empty = nlohmann::json::parse(CommandProcessor::processMasterSecure(
        secure_string(R"({"type":"","action":"create","data":{}})"), secret));
    EXPECT_EQ(empty["error"], "Input must include -action- and -type- keys.");
    const nlohmann::json unknown = nlohmann::json::parse(CommandProcessor::processMasterSecure(
        secure_string(R"({"type":"master","action":"x","data":{}})"), secret));
    EXPECT_EQ(unknown, nlohmann::json::object());
}

TEST_F(CommandProcessorTest, SecretAnswersCarryNoSecretInTheReply) {
    // Unknown actions give no secret and still answer success.
    SecretResult unknown = CommandProcessor::processSecure(R"({"type":"master","action":"nope","data":{}})");
    EXPECT_EQ(unknown.secret, nullptr);
    EXPECT_EQ(unknown.reply, R"({"success":true})");

    // A missing required member fails as "Something went wrong".
    SecretResult failed = CommandProcessor::processSecure(
        R"({"type":"master","action":"get_derived_key_for_vault","data":{}})");
    EXPECT_EQ(failed.secret, nullptr);
    EXPECT_EQ(failed.reply, R"({"error":"Something went wrong","error_code":0,"success":false})");

    harness.core().commandRouter().setSecureEventHandler(
        [](const std::string&, const nlohmann::json&,
           std::unique_ptr<secure_string>&) -> std::unique_ptr<secure_string> {
            throw CommandException("not a recovery error", -5);
        });
    auto secret = std::make_unique<secure_string>("k");
    SecretResult thrown =
        CommandProcessor::processSecure(R"({"type":"event","action":"x","data":{}})", secret);
    EXPECT_EQ(thrown.secret, nullptr);
    EXPECT_EQ(thrown.reply, R"({"error":"Something went wrong","error_code":0,"success":false})");
    SecretResult garbage = CommandProcessor::processSecure("{", secret);
    EXPECT_EQ(garbage.reply, R"({"error":"Something went wrong","error_code":0,"success":false})");
}

TEST_F(CommandProcessorTest, ShareCardFailuresAreAnsweredNotThrown) {
    CommandRouter& router = harness.core().commandRouter();
    EXPECT_EQ(nlohmann::json::parse(CommandProcessor::processShareCardCommand("{}"))["success"], false);

    router.setShareCardHandler([](const std::string& text) -> nlohmann::json {
        const nlohmann::json card = nlohmann::json::parse(text);
        if (card.value("kind", "") == "command")
            throw CommandException("Invalid card", -77);
        return {{"success", true}};
    });
    EXPECT_EQ(CommandProcessor::processShareCardCommand(R"({"kind":"fine"})"), R"({"success":true})");
    const nlohmann::json parseFailure =
        nlohmann::json::parse(CommandProcessor::processShareCardCommand("garbage"));
    EXPECT_EQ(parseFailure["error_code"], -990);
    const nlohmann::json commandFailure =
        nlohmann::json::parse(CommandProcessor::processShareCardCommand(R"({"kind":"command"})"));
    EXPECT_EQ(commandFailure["error_code"], -77);
    EXPECT_EQ(commandFailure["error"], "Invalid card");
}

TEST_F(CommandProcessorTest, NativeListRefusesOutsideTheUnlockedStateWithAnEmptyList) {
    const struct {
        AppState state;
        const char* vault;
        const char* error;
    } cases[] = {
        {AppState::NONE, "all", "Ovelin Core is not configured. Please config first."},
        {AppState::LOCKED_CLOSED, "all", "App is not opened. Current State:"},
        {AppState::LOCKED_BY_PIN, "all", "App is not opened. Current State:"},
        {AppState::OPEN_UNLOCKED, "", "Empty vault UUID sent."},
    };
    for (const auto& c : cases) {
        harness.core().setAppState(c.state);
        const NativeItemList list =
            CommandProcessor::processItemNativeCommand("list_native", "{}", c.vault, "local");
        EXPECT_TRUE(list.error);
        EXPECT_EQ(list.errorText, c.error);
        EXPECT_TRUE(list.items.empty());
        EXPECT_EQ(list.vaultPasswordStrengthScore, 0);
    }
}

TEST_F(CommandProcessorTest, UnlockedServicesStartAnswersInsteadOfThrowing) {
    Core& core = harness.core();
    int started = 0;
    core.unlockHooks().startSyncController = [&] { ++started; };
    core.unlockHooks().scheduleAllSyncs = [&](int delay) { started += 10 * delay; };
    EXPECT_EQ(core.startUnlockedServices(true), (nlohmann::json{{"success", true}}));
    EXPECT_EQ(started, 1);
    EXPECT_EQ(core.startUnlockedServices(false), (nlohmann::json{{"success", true}}));
    EXPECT_EQ(started, 51);

    core.unlockHooks().rebuildSsoPasswordCache = [] { throw std::runtime_error("cache locked"); };
    const nlohmann::json failed = core.startUnlockedServices(false);
    EXPECT_EQ(failed["error_code"], -990);
    EXPECT_EQ(failed["error"], "Exception occur.cache locked");
}

} // namespace
} // namespace Ovelin
