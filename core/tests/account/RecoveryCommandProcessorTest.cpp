#include "support/AccountTestSupport.h"

#include "account/IRecoveryApi.h"
#include "account/RecoveryCommandException.h"
#include "account/RecoveryCommandProcessor.h"
#include "commands/CommandProcessor.h"
#include "security/Crypto.h"
#include "vault/Vault.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

namespace Ovelin {
namespace {

using json = nlohmann::json;
using testing::AccountFixture;

// Plays the organisation hub's recovery interface: answers from fields the
// test sets and records what it was asked.
class FakeRecoveryHub : public IRecoveryApi {
public:
    json groupAnswer = {{"success", true}, {"group", "created"}};
    json memberAnswer = {{"success", true}, {"added", true}};
    json groupSecretAnswer = {{"success", true}, {"group_secret_key", "group-key"}};
    json memberSecretAnswer = {{"success", true}, {"group_member_secret", "member-secret"}};
    json raiseAnswer = {{"success", true}, {"recovery_uuid", "r-1"}};
    json myRequestsAnswer = {{"success", true}, {"requests", json::array()}};
    json recoveryData;
    json uploadAnswer = {{"success", true}};
    json sharedSecretAnswer;
    std::vector<json> calls;

    json createGroup(const std::shared_ptr<Vault>& vault, const std::string& name,
                     const std::string& second) override {
        calls.push_back({{"op", "createGroup"},
                         {"vault", vault ? vault->getTeamId() : ""},
                         {"name", name},
                         {"second", second}});
        return groupAnswer;
    }
    json addGroupMember(const std::shared_ptr<Vault>& vault, const std::string& group,
                        const std::string& email, const std::string& secret) override {
        calls.push_back({{"op", "addGroupMember"},
                         {"vault", vault ? vault->getTeamId() : ""},
                         {"group", group},
                         {"email", email},
                         {"secret", secret}});
        return memberAnswer;
    }
    json fetchGroupSecret(const std::string& group) override {
        calls.push_back({{"op", "fetchGroupSecret"}, {"group", group}});
        return groupSecretAnswer;
    }
    json fetchGroupMemberSecret(const std::string& group) override {
        calls.push_back({{"op", "fetchGroupMemberSecret"}, {"group", group}});
        return memberSecretAnswer;
    }
    json raiseRecoveryRequest(const json& vault, const json& meta, const std::string& message,
                              bool force) override {
        calls.push_back(
            {{"op", "raise"}, {"vault", vault}, {"meta", meta}, {"message", message}, {"force", force}});
        return raiseAnswer;
    }
    json fetchMyRecoveryRequests(const json& vault, const json& meta) override {
        calls.push_back({{"op", "mine"}, {"vault", vault}, {"meta", meta}});
        return myRequestsAnswer;
    }
    json fetchRecoveryData(const std::string& uuid) override {
        calls.push_back({{"op", "fetchRecoveryData"}, {"uuid", uuid}});
        return recoveryData;
    }
    json uploadRecoverySecret(const std::string& shareUuid, const std::string& data, const std::string& name,
                              const std::vector<std::string>& emails, const std::vector<std::string>& ids,
                              const std::string& recoveryUuid) override {
        calls.push_back({{"op", "upload"},
                         {"share", shareUuid},
                         {"data", data},
                         {"name", name},
                         {"emails", emails},
                         {"ids", ids},
                         {"recovery", recoveryUuid}});
        uploaded[shareUuid] = data;
        return uploadAnswer;
    }
    json fetchSharedSecret(const std::string& shareUuid) override {
        calls.push_back({{"op", "fetchSharedSecret"}, {"share", shareUuid}});
        if (!sharedSecretAnswer.is_null())
            return sharedSecretAnswer;
        const auto it = uploaded.find(shareUuid);
        if (it == uploaded.end())
            return {
                {"success", false}, {"error", "Share not found."}, {"error_code", -1690}, {"server_type", 3}};
        return {{"success", true}, {"result", {{"data", it->second}}}};
    }
    std::vector<std::string> ops() const {
        std::vector<std::string> names;
        for (const json& call : calls)
            names.push_back(call["op"]);
        return names;
    }

    std::map<std::string, std::string> uploaded;
};

// Bytes 0..98 of a recovery secret: the vault's derived key.
std::string derivedKey() {
    std::string key;
    for (int i = 0; i < 99; ++i)
        key.push_back(static_cast<char>((i * 37 + 11) & 0xff));
    return key;
}

std::string hexOf(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 0x0f]);
    }
    return hex;
}

std::string sha256(const std::string& text) {
    auto digest = Crypto::sha256(text.data(), text.size(), false);
    return std::string(reinterpret_cast<const char*>(digest->data), static_cast<std::size_t>(digest->length));
}

// A recovery secret for the e-mail, cut or padded to the length.
secure_string recoverySecret(const std::string& email, std::size_t length) {
    std::string bytes = derivedKey() + sha256(email) + "trailing";
    bytes.resize(length, 'x');
    return secure_string(bytes.data(), bytes.size());
}

class RecoveryCommandProcessorTest : public AccountFixture {
protected:
    std::shared_ptr<FakeRecoveryHub> hub = std::make_shared<FakeRecoveryHub>();
    RecoveryCommandProcessor::Services savedRecovery;
    std::vector<json> hubSetups;
    bool hubSetupWorks = true;
    bool hubAuthRequired = false;
    json keysAnswer = {{"success", true}};
    std::optional<secure_string> openedSecret;
    std::vector<std::string> events;

    void SetUp() override {
        AccountFixture::SetUp();
        savedRecovery = RecoveryCommandProcessor::services();
        RecoveryCommandProcessor::Services s;
        s.recoveryApi = [this] { return hub; };
        s.setupHubFromPolicy = [this](const json& settings) {
            hubSetups.push_back(settings);
            return hubSetupWorks;
        };
        s.isHubAuthRequired = [this] { return hubAuthRequired; };
        s.setupUserKeys = [this](const std::shared_ptr<Vault>&) { return keysAnswer; };
        s.decryptWithGroupKey = [this](const std::string& encrypted, const std::string& member,
                                       const std::string& group) {
            EXPECT_EQ(encrypted, "sealed-for-group");
            EXPECT_EQ(member, "member-secret");
            EXPECT_EQ(group, "group-key");
            return openedSecret;
        };
        s.logRecoveryEvent = [this](const std::string& name) { events.push_back(name); };
        RecoveryCommandProcessor::install(std::move(s));
    }
    void TearDown() override {
        RecoveryCommandProcessor::install(savedRecovery);
        AccountFixture::TearDown();
    }

    void answerPolicy(const json& hubSettings) {
        server.answer({{"error", false}, {"aux_service", hubSettings}});
    }

    json approveData() const {
        return {{"recovery_uuid", "r-7"},
                {"requested_by", {{"email", "User@Example.com"}, {"teamuser_id", "tu-9"}}}};
    }
    void prepareRequest(const std::string& serverEmail, json history = json::array()) {
        hub->recoveryData = {{"success", true},
                             {"vault_keys_set", {{{"secret", "sealed-for-group"}}}},
                             {"requested_by", {{"email", serverEmail}, {"email_history", history}}}};
    }

    // The reply of the secure entry for a reset link, and the key it gave.
    std::pair<json, std::string> followLink(const std::string& link) {
        const json command = {{"type", "vault"},
                              {"action", "process_recovery_link"},
                              {"data", {{"recovery_link", link}, {"team_id", "acme"}}}};
        SecretResult result = CommandProcessor::processSecure(command.dump());
        return {json::parse(result.reply),
                result.secret ? std::string(result.secret->c_str()) : std::string()};
    }
};

TEST_F(RecoveryCommandProcessorTest, RecoveryTypeIsRoutedAndUnknownActionsAreRefused) {
    EXPECT_EQ(RecoveryCommandProcessor::processCommand("approve", json::object()),
              (json{{"error", "Unknown action for type recovery"}, {"error_code", 0}, {"success", false}}));

    // Through the dispatcher: a hub without a recovery worker is an error reply.
    RecoveryCommandProcessor::Services s = RecoveryCommandProcessor::services();
    s.recoveryApi = nullptr;
    RecoveryCommandProcessor::install(s);
    const json reply =
        h.send("recovery", "fetch_my_recovery_requests", {{"vault_uuid", "primary"}, {"team_id", "local"}});
    EXPECT_EQ(reply["success"], false);
    EXPECT_EQ(reply["error"], "RecoveryApiWorker not initialized.");
    EXPECT_EQ(reply["error_code"], -1797);
}

TEST_F(RecoveryCommandProcessorTest, FirstAdminNeedsTheHubServicePolicyToAllowRecovery) {
    signIn();
    addBusinessTeam();
    struct Case {
        const char* what;
        int status;
        json answer;
        bool setupWorks;
        std::int32_t code;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"recovery off",
         200,
         {{"error", false}, {"aux_service", {{"vault_recovery", 0}}}},
         true,
         -1797,
         "Recovery not enabled."},
        {"no hub section", 200, {{"error", false}}, true, -1797, "Recovery not enabled."},
        {"already configured",
         200,
         {{"error", false}, {"aux_service", {{"vault_recovery", 2}}}},
         true,
         -1798,
         "Recovery already configured."},
        {"hub cannot be set up",
         200,
         {{"error", false}, {"aux_service", {{"vault_recovery", 1}}}},
         false,
         -1797,
         "Recovery not enabled."},
        {"policy refused",
         200,
         {{"error", true}, {"code", "query_blocked"}, {"description", "Slow down"}},
         true,
         -1895,
         "Slow down"},
        {"server down", 503, {{"detail", "maintenance"}}, true, 503, R"({"detail":"maintenance"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hubSetupWorks = c.setupWorks;
        server.answers.emplace_back(c.status, c.answer.dump());
        const json reply = RecoveryCommandProcessor::processCommand("setup_first_admin", json::object());
        EXPECT_EQ(reply["success"], false);
        EXPECT_EQ(reply["error_code"], c.code);
        EXPECT_EQ(reply["error"], c.error);
        EXPECT_TRUE(hub->calls.empty());
    }
    EXPECT_EQ(server.requests.back().getUrl(),
              std::string(testing::kAccountBase) + "api/v1/policy/services/check/");

    // A hub that asks for a new sign-in is the dispatcher's error, not an answer.
    hubSetupWorks = true;
    hubAuthRequired = true;
    answerPolicy({{"vault_recovery", 1}, {"server_url", "https://hub.example.test/"}});
    try {
        RecoveryCommandProcessor::processCommand("setup_first_admin", json::object());
        ADD_FAILURE() << "no exception";
    } catch (const CommandException& e) {
        EXPECT_EQ(e.getErrorCode(), -1884);
        EXPECT_EQ(e.getMessage(), "Aux auth required.");
    }
}

TEST_F(RecoveryCommandProcessorTest, FirstAdminCreatesTheRecoveryGroup) {
    signIn();
    const json hubSettings = {{"vault_recovery", 1}, {"server_url", "https://hub.example.test/"}};

    // Without a business team there is no vault to keep the keys in.
    answerPolicy(hubSettings);
    EXPECT_EQ(RecoveryCommandProcessor::processCommand("setup_first_admin", json::object())["error_code"],
              -1594);

    addBusinessTeam();
    struct Case {
        json keys;
        bool groupCreated;
    };
    const std::vector<Case> cases = {
        {{{"success", true}}, true},
        {{{"success", false}, {"error_code", -1599}}, true}, // the hub already holds the keys
        {{{"success", false}, {"error_code", -1592}, {"error", "no keys"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys.dump());
        hub->calls.clear();
        keysAnswer = c.keys;
        answerPolicy(hubSettings);
        const json reply = RecoveryCommandProcessor::processCommand("setup_first_admin", json::object());
        if (c.groupCreated) {
            EXPECT_EQ(reply, hub->groupAnswer);
            ASSERT_EQ(hub->calls.size(), 1u);
            EXPECT_EQ(
                hub->calls[0],
                (json{
                    {"op", "createGroup"}, {"vault", "acme"}, {"name", "recovery"}, {"second", "recovery"}}));
        } else {
            EXPECT_EQ(reply, c.keys);
            EXPECT_TRUE(hub->calls.empty());
        }
    }
    // The fetched hub settings became the record's, before the hub was set up from them.
    EXPECT_EQ(AccountStatus::auxService(), hubSettings);
    EXPECT_EQ(hubSetups.back(), hubSettings);
}

TEST_F(RecoveryCommandProcessorTest, ApproveAdminAdmitsWithTheCallersMemberSecret) {
    addBusinessTeam();
    // The stored record already has recovery on: no policy fetch needed.
    AccountStatusUpdater::updateAuxServicesFromJSON({{"vault_recovery", 1}});

    hub->memberSecretAnswer = {{"success", false}, {"error_code", -1690}, {"error", "not a member"}};
    EXPECT_EQ(RecoveryCommandProcessor::processCommand("approve_admin", {{"email", "admin2@example.com"}}),
              hub->memberSecretAnswer);
    EXPECT_EQ(hub->ops(), std::vector<std::string>{"fetchGroupMemberSecret"});

    hub->calls.clear();
    hub->memberSecretAnswer = {{"success", true}, {"group_member_secret", "member-secret"}};
    EXPECT_EQ(RecoveryCommandProcessor::processCommand("approve_admin", {{"email", "admin2@example.com"}}),
              hub->memberAnswer);
    ASSERT_EQ(hub->calls.size(), 2u);
    EXPECT_EQ(hub->calls[1], (json{{"op", "addGroupMember"},
                                   {"vault", "acme"},
                                   {"group", "recovery"},
                                   {"email", "admin2@example.com"},
                                   {"secret", "member-secret"}}));
    EXPECT_TRUE(server.requests.empty());
}

TEST_F(RecoveryCommandProcessorTest, RequestsCarryTheVaultMeta) {
    const std::filesystem::path restore = h.base() / "restore";
    std::filesystem::create_directories(restore);
    std::ofstream(restore / "vault.json") << json{
        {"last_password_changed_by", "me@example.com"},
        {"last_password_changed_time", 1234},
        {"last_password_changing_device", "laptop"},
        {"kdf_iter", 5000}}.dump();
    const json data = {{"vault_uuid", "v-1"},
                       {"team_id", "acme"},
                       {"message", "lost it"},
                       {"force_request", true},
                       {"restore_path", restore.string()}};
    EXPECT_EQ(RecoveryCommandProcessor::processCommand("raise_recovery_request", data), hub->raiseAnswer);
    ASSERT_EQ(hub->calls.size(), 1u);
    EXPECT_EQ(hub->calls[0]["vault"], (json{{"vault_id", "v-1"}}));
    EXPECT_EQ(hub->calls[0]["meta"]["last_password_changed_time"], 1234);
    EXPECT_EQ(hub->calls[0]["meta"]["kdf_iter"], 5000);
    EXPECT_EQ(hub->calls[0]["message"], "lost it");
    EXPECT_EQ(hub->calls[0]["force"], true);

    // A listing the hub refuses is an audit event; the hub's answer is the reply.
    hub->myRequestsAnswer = {{"success", false}, {"error_code", -1690}};
    EXPECT_EQ(RecoveryCommandProcessor::processCommand("fetch_my_recovery_requests", data),
              hub->myRequestsAnswer);
    EXPECT_EQ(events, std::vector<std::string>{"request_failed"});

    // Without a vault.json there is nothing to send.
    const json missing = {
        {"vault_uuid", "v-2"}, {"team_id", "acme"}, {"restore_path", (h.base() / "none").string()}};
    for (const char* action : {"raise_recovery_request", "fetch_my_recovery_requests"}) {
        const json reply = RecoveryCommandProcessor::processCommand(action, missing);
        EXPECT_EQ(reply["error"], "Empty last password changed meta for the vault.") << action;
        EXPECT_EQ(reply["error_code"], -1) << action;
    }
    EXPECT_EQ(hub->calls.size(), 2u);
}

TEST_F(RecoveryCommandProcessorTest, ApprovedRequestHandsTheDerivedKeyOverThroughAResetLink) {
    prepareRequest("user@example.com");
    openedSecret = recoverySecret("user@example.com", 131);
    const json answer = RecoveryCommandProcessor::processCommand("approve_recovery_request", approveData());
    ASSERT_EQ(answer["success"], true) << answer.dump();
    const std::string link = answer["recovery_link"];
    ASSERT_EQ(link.rfind("ovelin://reset_password?s=", 0), 0u);
    EXPECT_FALSE(answer.contains("email_matched_in_history"));

    const json upload = hub->calls.back();
    EXPECT_EQ(upload["op"], "upload");
    EXPECT_EQ(upload["name"], "vault");
    EXPECT_EQ(upload["emails"], json::array({"User@Example.com"}));
    EXPECT_EQ(upload["ids"], json::array({"tu-9"}));
    EXPECT_EQ(upload["recovery"], "r-7");
    EXPECT_EQ(upload["data"].get<std::string>().find(hexOf(derivedKey())), std::string::npos)
        << "the hub only ever holds the sealed key";

    // The user's side: the link, even with blanks around it, gives back the key.
    const auto [reply, key] = followLink("  " + link + "\n");
    EXPECT_EQ(reply, (json{{"success", true}}));
    EXPECT_EQ(key, hexOf(derivedKey()));
    EXPECT_EQ(hub->calls.back(), (json{{"op", "fetchSharedSecret"}, {"share", upload["share"]}}));
}

TEST_F(RecoveryCommandProcessorTest, ApprovalChecksTheRequesterAndTheSecret) {
    struct Case {
        const char* what;
        const char* serverEmail;
        json history;
        std::optional<std::size_t> secretLength; // none: the secret does not open
        const char* secretEmail;
        std::int32_t code; // 0: a link
        const char* error;
    };
    const json history = {{{"old_email", "Before@Example.com"}}, {{"old_email", "first@example.com"}}};
    const std::vector<Case> cases = {
        {"another requester", "other@example.com", json::array(), 131, "other@example.com", -1770,
         "The user is not authorized to access this link."},
        {"letter case differs", "USER@example.COM", json::array(), 131, "user@example.com", 0, ""},
        {"secret for someone else", "user@example.com", history, 131, "stranger@example.com", -1770,
         "The user is not authorized to access this link."},
        {"secret opens to nothing", "user@example.com", json::array(), std::nullopt, "", -1,
         "Secret key is empty"},
        {"no digest", "user@example.com", json::array(), 130, "user@example.com", -1769,
         "User's email SHA-256 is empty"},
        {"short key", "user@example.com", json::array(), 98, "user@example.com", -1, "DerivedKey is empty."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prepareRequest(c.serverEmail, c.history);
        openedSecret.reset();
        if (c.secretLength)
            openedSecret = recoverySecret(c.secretEmail, *c.secretLength);
        hub->uploaded.clear();
        const json reply =
            RecoveryCommandProcessor::processCommand("approve_recovery_request", approveData());
        if (c.code == 0) {
            EXPECT_EQ(reply["success"], true);
            EXPECT_EQ(hub->uploaded.size(), 1u);
            continue;
        }
        EXPECT_EQ(reply["success"], false);
        EXPECT_EQ(reply["error_code"], c.code);
        EXPECT_EQ(reply["error"], c.error);
        EXPECT_TRUE(hub->uploaded.empty());
    }

    // A user who changed address is recognised by the earlier one in the secret.
    prepareRequest("user@example.com", history);
    openedSecret = recoverySecret("before@example.com", 131);
    const json matched = RecoveryCommandProcessor::processCommand("approve_recovery_request", approveData());
    EXPECT_EQ(matched["success"], true);
    EXPECT_EQ(matched["requester_email"], "user@example.com");
    EXPECT_EQ(matched["email_matched_in_history"], true);
    EXPECT_EQ(matched["matched_email_in_history"], "before@example.com");
}

TEST_F(RecoveryCommandProcessorTest, ApprovalEndsWithTheHubsAnswerWhenAPieceIsMissing) {
    // No keys in the request: the hub's answer unchanged.
    for (const json& keys : {json::array(), json::object(), json()}) {
        hub->recoveryData = {{"success", true}, {"requested_by", {{"email", "user@example.com"}}}};
        if (!keys.is_null())
            hub->recoveryData["vault_keys_set"] = keys;
        EXPECT_EQ(RecoveryCommandProcessor::processCommand("approve_recovery_request", approveData()),
                  hub->recoveryData);
    }
    prepareRequest("user@example.com");
    openedSecret = recoverySecret("user@example.com", 131);
    hub->memberSecretAnswer = {{"success", false}, {"error_code", -1690}};
    EXPECT_EQ(RecoveryCommandProcessor::processCommand("approve_recovery_request", approveData()),
              hub->memberSecretAnswer);
    hub->memberSecretAnswer = {{"success", true}, {"group_member_secret", "member-secret"}};
    hub->groupSecretAnswer = {{"success", false}, {"error_code", -1691}};
    EXPECT_EQ(RecoveryCommandProcessor::processCommand("approve_recovery_request", approveData()),
              hub->groupSecretAnswer);
    EXPECT_TRUE(hub->uploaded.empty());

    // An upload the hub refuses is the reply; no link leaves.
    hub->groupSecretAnswer = {{"success", true}, {"group_secret_key", "group-key"}};
    hub->uploadAnswer = {{"success", false}, {"error_code", -1692}};
    EXPECT_EQ(RecoveryCommandProcessor::processCommand("approve_recovery_request", approveData()),
              hub->uploadAnswer);
}

TEST_F(RecoveryCommandProcessorTest, BrokenResetLinksAreRecoveryErrors) {
    struct Case {
        const char* what;
        std::string link;
        json hubAnswer;
        std::int32_t code;
        const char* error;
        const char* event; // "" for none
    };
    const std::string validToken = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";
    const std::vector<Case> cases = {
        {"empty", "", nullptr, -1, "Recovery link is empty.", ""},
        {"token under another name", "ovelin://reset_password?S=" + validToken, nullptr, -1772,
         "Invalid link.", "recovery_link_invalid"},
        {"no query", "ovelin://reset_password", nullptr, -1772, "Invalid link.", "recovery_link_invalid"},
        {"token that opens no share", "ovelin://reset_password?s=short", nullptr, -1772, "Invalid link.",
         "recovery_link_invalid"},
        {"hub refuses",
         "ovelin://reset_password?s=" + validToken,
         {{"success", false}, {"error", "Share expired."}, {"error_code", -1695}, {"server_type", 3}},
         -1695,
         "Share expired.",
         "request_failed"},
        {"hub refuses without details",
         "ovelin://reset_password?s=" + validToken,
         {{"success", false}},
         -1772,
         "Invalid link.",
         "request_failed"},
        {"data that does not open",
         "ovelin://reset_password?s=" + validToken,
         {{"success", true}, {"result", {{"data", "bm90IHNlYWxlZA"}}}},
         -1593,
         "Decrypted data empty.",
         "request_failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        events.clear();
        hub->sharedSecretAnswer = c.hubAnswer;
        const auto [reply, key] = followLink(c.link);
        EXPECT_TRUE(key.empty());
        EXPECT_EQ(reply["success"], false);
        EXPECT_EQ(reply["error_code"], c.code);
        EXPECT_EQ(reply["error"], c.error);
        if (std::string(c.event).empty())
            EXPECT_TRUE(events.empty());
        else
            EXPECT_EQ(events, std::vector<std::string>{c.event});
    }
    EXPECT_THROW(RecoveryCommandProcessor::fetchEncryptedPasswordFromServer({{"recovery_link", ""}}),
                 RecoveryCommandException);
}

} // namespace
} // namespace Ovelin
