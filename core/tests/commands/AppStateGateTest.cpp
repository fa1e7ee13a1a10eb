#include "commands/AppStateGate.h"
#include "commands/AppStateExceptions.h"
#include "support/CommandHarness.h"

#include <gtest/gtest.h>

#include <typeinfo>

namespace Ovelin {
namespace {

using testing::CommandHarness;

// One representative command of each type, with the states that refuse it:
// one mark per state 0..6, '.' admitted, 'x' refused.
struct GateCase {
    const char* type;
    const char* action;
    const char* refusedIn; // NONE, CONFIGURED, NO_DATA, UNLOCKED, LOCKED_OPEN, LOCKED_CLOSED, PIN
};

const GateCase kGateCases[] = {
    {"utils", "generate_uuid", "......."},
    {"utils", "", "......."},
    {"config", "get_config", "......."},
    {"config", "validate_ovelin_data", "......."},
    {"config", "config", "..x..xx"},
    {"config", "update_config", "x....xx"},
    {"backup", "get_backupinfo", "......."},
    {"backup", "backup_vault", "x.x..xx"},
    {"generator", "generate", "......."},
    {"generator", "generate_keyfile", "x.....x"},
    {"master", "should_show_mp_reminder", "......."},
    {"master", "get_masterpassword_info", "x....xx"},
    {"master", "unlock_pin", "x.x..x."},
    {"master", "lock_closed", "x.x..x."},
    {"master", "lock_pin", "x.x..xx"},
    {"item", "get_item", "xxx..xx"},
    {"item", "list", "x.x..xx"},
    {"item", "get_domain_by_pkg_and_sha", "x.x...x"},
    {"vault", "get_last_password_changed_meta", "x.x...x"},
    {"vault", "vacuum_database", "x.x..xx"},
    {"settings", "anything", "x.....x"},
    {"recovery", "anything", "x.....x"},
    {"alert", "anything", "x.x...x"},
    {"template", "get_standard_categories", "x.x...x"},
    {"icon", "create_icon_base64", "x.x...x"},
    {"webauthn", "validate_passkey_signin", "x.x...."},
    {"event", "log_event", "x.x...x"},
    {"wifisyncserver_type", "server_synced_vaults_file", "x....xx"},
    {"team", "get_all_teams", "x.x..xx"},
    {"team_share", "anything", "x.x..xx"},
    {"internet", "internet_connection_lost", "x.x..xx"},
    {"audit", "get_audit_status", "x.x..xx"},
    {"folder", "list", "x.x..xx"},
    {"attachment", "get_for_item", "x.x..xx"},
    {"sharing", "anything", "x.x..xx"},
    {"account", "sign_in", "x.x..xx"},
};

// The class and code a refusal in each state must have.
struct Refusal {
    const std::type_info* type;
    int code;
};

Refusal refusalOf(int state) {
    switch (state) {
    case 0:
        return {&typeid(AppStateNoneException), -964};
    case 1:
        return {&typeid(AppConfiguredButNotOpenException), -966};
    case 2:
        return {&typeid(AppNoDataExistsException), -963};
    case 5:
        return {&typeid(AppLockedException), -966};
    case 6:
        return {&typeid(AppPINLockedException), -965};
    default:
        return {nullptr, 0};
    }
}

const char* kStateNames[] = {"NONE",
                             "CONFIGURED_BUT_NOT_OPENED",
                             "DATA_DOES_NOT_EXIST",
                             "OPEN_UNLOCKED",
                             "LOCKED_OPEN",
                             "LOCKED_CLOSED",
                             "LOCKED_BY_PIN"};

TEST(AppStateGateTest, EveryStateAdmitsOrRefusesEachTypeWithItsOwnException) {
    for (const GateCase& c : kGateCases) {
        for (int state = 0; state < 7; ++state) {
            SCOPED_TRACE(std::string(c.type) + "/" + c.action + " in " + kStateNames[state]);
            const bool refused = c.refusedIn[state] == 'x';
            try {
                checkAppStateForCommand(c.type, c.action, static_cast<AppState>(state));
                EXPECT_FALSE(refused);
            } catch (const CommandException& e) {
                ASSERT_TRUE(refused) << e.what();
                const Refusal expected = refusalOf(state);
                EXPECT_EQ(typeid(e), *expected.type);
                EXPECT_EQ(e.getErrorCode(), expected.code);
                EXPECT_EQ(e.getType(), c.type);
                EXPECT_EQ(e.getAction(), c.action);
                EXPECT_EQ(e.getMessage(), std::string("App is not opened/configured/ready.Current State : ") +
                                              kStateNames[state]);
            }
        }
    }
}

TEST(AppStateGateTest, TheDispatcherAnswersTheGateWithoutRunningTheCommand) {
    CommandHarness harness;
    for (const GateCase& c : kGateCases) {
        for (int state = 0; state < 7; ++state) {
            SCOPED_TRACE(std::string(c.type) + "/" + c.action + " in " + kStateNames[state]);
            harness.core().setAppState(static_cast<AppState>(state));
            const nlohmann::json reply = harness.send(c.type, c.action);
            // The alert command answers null by design.
            const int code = reply.is_object() ? reply.value("error_code", 0) : 0;
            if (c.refusedIn[state] == 'x') {
                const nlohmann::json expected = {
                    {"action", c.action},
                    {"error",
                     std::string("App is not opened/configured/ready.Current State : ") + kStateNames[state]},
                    {"error_code", refusalOf(state).code},
                    {"server_type", 0},
                    {"success", false},
                    {"type", c.type}};
                EXPECT_EQ(reply, expected);
                // A refused command never changes the state.
                EXPECT_EQ(static_cast<int>(harness.state()), state);
            } else {
                EXPECT_TRUE(code != -963 && code != -964 && code != -965 && code != -966) << reply.dump();
            }
        }
    }
}

TEST(AppStateGateTest, MatchingIsExactAndAnyStateOutsideTheListPasses) {
    const struct {
        const char* type;
        const char* action;
        int state;
        bool refused;
    } cases[] = {
        {"config", "Get_Config", 0, true},         {"config ", "get_config", 0, true},
        {"Utils", "generate_uuid", 0, true},       {"config", "config", 0, false},
        {"item", "move_items_to_vault", 4, false}, {"item", "get_item", 7, false},
        {"vault", "vacuum_database", -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + "/" + c.action);
        bool threw = false;
        try {
            checkAppStateForCommand(c.type, c.action, static_cast<AppState>(c.state));
        } catch (const CommandException&) {
            threw = true;
        }
        EXPECT_EQ(threw, c.refused);
    }
}

TEST(AppStateGateTest, ReadingCommandsAreTheListedOnesOnly) {
    const struct {
        const char* type;
        const char* action;
        bool reads;
    } cases[] = {
        {"folder", "list", true},           {"folder", "add_folder", false},
        {"item", "get_totp", true},         {"item", "update", false},
        {"master", "erase_vault", true},    {"master", "erase_all", false},
        {"backup", "backup_vault", true},   {"vault", "change_vault_name", false},
        {"audit", "check_pwned", true},     {"icon", "save_custom_icon", false},
        {"template", "get_template", true}, {"attachment", "get_data", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isReadOnlyCommand(c.type, c.action), c.reads) << c.type << "/" << c.action;
}

} // namespace
} // namespace Ovelin
