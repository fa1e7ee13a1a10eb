// The saved sharing passphrases through the command dispatcher, and the share
// card entry: its refusals, the events logged around the share-card module,
// and the imports of shared items into real vaults.

#include "support/ShareFixture.h"

#include "commands/CommandProcessor.h"
#include "commands/Core.h"
#include "commands/TeamManager.h"
#include "share/ShareProcessor.h"
#include "vault/Vault.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Ovelin {
namespace {

using nlohmann::json;
using testing::ShareFixture;

class ShareProcessorTest : public ShareFixture {
protected:
    json sharing(const std::string& action, const json& data) { return h.send("sharing", action, data); }

    static json share(const json& command) {
        return json::parse(ShareProcessor::processShare(command.dump()));
    }
    static json share(const std::string& action, const json& data) {
        return share(json{{"type", "share"}, {"action", action}, {"data", data}});
    }

    std::vector<json> passphrases(const std::string& team) {
        const json reply = sharing("get_shared_pwd", {{"team_id", team}});
        EXPECT_EQ(reply["success"], true);
        std::vector<json> rows;
        if (reply.contains("list"))
            for (const auto& row : reply["list"])
                rows.push_back(row);
        return rows;
    }

    static std::string plain(const json& row) {
        auto text = MemoryCipher::instance().decryptToSecureString(row["value"].get<std::string>());
        return text ? std::string(text->c_str()) : std::string();
    }
};

TEST_F(ShareProcessorTest, PassphrasesAreStoredListedAndDeletedPerTeam) {
    EXPECT_TRUE(passphrases("all-teams").empty()); // open primary vault, no rows: success without a list

    EXPECT_EQ(
        sharing("add_shared_pwd", {{"team_id", "local"}, {"title", "Family"}, {"value", seal("tulip-42")}}),
        json({{"success", true}}));
    EXPECT_EQ(sharing("add_shared_pwd", {{"team_id", "local"}, {"title", "Work"}, {"value", seal("oak-7")}}),
              json({{"success", true}}));
    // Each change marks the primary vault and asks for its sync shortly after.
    EXPECT_EQ(syncs, (std::vector<std::string>{"primary/local/5", "primary/local/5"}));

    std::vector<json> rows = passphrases("local");
    ASSERT_EQ(rows.size(), 2u);
    std::map<std::string, std::string> byTitle;
    for (const auto& row : rows) {
        EXPECT_EQ(row["team_id"], "local");
        // The passphrase leaves the core sealed with the in-memory key, never in the clear.
        EXPECT_NE(row["value"], "tulip-42");
        byTitle[row["title"]] = plain(row);
    }
    EXPECT_EQ(byTitle, (std::map<std::string, std::string>{{"Family", "tulip-42"}, {"Work", "oak-7"}}));
    EXPECT_EQ(passphrases("all-teams").size(), 2u);

    const std::string family = rows[0]["title"] == "Family" ? rows[0]["uuid"] : rows[1]["uuid"];
    EXPECT_EQ(sharing("delete_shared_pwd", {{"team_id", "local"}, {"list", {family}}}),
              json({{"success", true}}));
    rows = passphrases("local");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["title"], "Work");
    EXPECT_EQ(syncs.size(), 3u);
}

TEST_F(ShareProcessorTest, MalformedSharingCommandsAreRefused) {
    struct Case {
        const char* what;
        std::string action;
        json data;
        std::string error;
        int code;
    };
    const std::vector<Case> cases = {
        {"numeric title",
         "add_shared_pwd",
         {{"team_id", "local"}, {"title", 5}, {"value", seal("x")}},
         "title in data is null or is not a string.",
         0},
        {"missing value",
         "add_shared_pwd",
         {{"team_id", "local"}, {"title", "T"}},
         "value in data is null or is not a string.",
         0},
        {"unknown action",
         "rename_shared_pwd",
         {{"team_id", "local"}},
         "Unknown Value:'rename_shared_pwd' for key -action- for type =share processor=.",
         0},
    };
    for (const auto& c : cases) {
        const json reply = sharing(c.action, c.data);
        EXPECT_EQ(reply["success"], false) << c.what;
        EXPECT_EQ(reply["error"], c.error) << c.what;
        EXPECT_EQ(reply["error_code"], c.code) << c.what;
    }

    // Malformed data is answered by the dispatcher's error reply.
    json reply = sharing("delete_shared_pwd", {{"team_id", "local"}, {"list", "abc"}});
    EXPECT_EQ(reply["error_code"], -990);
    EXPECT_NE(reply["error"].get<std::string>().find("Exception occur."), std::string::npos);
    EXPECT_NE(reply["error"].get<std::string>().find("type must be array, but is string"), std::string::npos);
    reply = sharing("get_shared_pwd", {{"team_id", 7}});
    EXPECT_EQ(reply["error_code"], -990);
    EXPECT_TRUE(passphrases("local").empty());
}

TEST_F(ShareProcessorTest, TeamsWithoutAnOpenPrimaryVaultStoreNothing) {
    // A team the registry does not know.
    EXPECT_EQ(sharing("get_shared_pwd", {{"team_id", "acme"}}), json({{"success", false}}));
    EXPECT_EQ(sharing("add_shared_pwd", {{"team_id", "acme"}, {"title", "T"}, {"value", seal("p")}}),
              json({{"success", false}}));

    std::shared_ptr<Vault> primary = h.core().teamManager().getPrimaryVault("local");
    ASSERT_TRUE(primary);
    primary->close();
    EXPECT_EQ(sharing("add_shared_pwd", {{"team_id", "local"}, {"title", "T"}, {"value", seal("p")}}),
              json({{"success", false}}));
    EXPECT_TRUE(syncs.empty());
    // A closed primary vault still counts for "all-teams", it just lists nothing.
    const json reply = sharing("get_shared_pwd", {{"team_id", "all-teams"}});
    EXPECT_EQ(reply, json({{"success", true}}));
}

TEST_F(ShareProcessorTest, ShareEntryRefusesWhatIsNotAShareCommand) {
    struct Case {
        std::string text;
        std::string error;
        int code;
    };
    const std::vector<Case> cases = {
        {R"({"type":"sharing","action":"share_generate","data":{}})",
         "Wrong COMMAND_TYPE sent for processShare", 0},
        {R"({"type":"Share","action":"share_generate","data":{}})",
         "Wrong COMMAND_TYPE sent for processShare", 0},
        {R"({"type":"share","action":"share_everything","data":{}})",
         "UNKNOWN COMMAND TYPE FOR SHARE_PROCESSOR", 0},
        {"{", "", -990},
        {R"({"type":"share","data":{}})", "", -990},
        {R"({"type":"share","action":"share_item","data":{"uuid":"u","vault_uuid":"primary"}})", "", -990},
    };
    for (const auto& c : cases) {
        const std::string text = ShareProcessor::processShare(c.text);
        EXPECT_EQ(text.find('\n'), std::string::npos) << c.text;
        const json reply = json::parse(text);
        EXPECT_EQ(reply["success"], false) << c.text;
        EXPECT_EQ(reply["error_code"], c.code) << c.text;
        if (!c.error.empty())
            EXPECT_EQ(reply["error"], c.error) << c.text;
        else
            EXPECT_FALSE(reply["error"].get<std::string>().empty()) << c.text;
    }
}

TEST_F(ShareProcessorTest, GeneratedShareCardsLogTheirMedium) {
    std::vector<std::pair<json, std::string>> generated;
    bool succeed = true;
    withHooks([&](ShareHooks& hooks) {
        hooks.generateShareCard = [&](const json& options, const std::string& key) {
            generated.emplace_back(options, key);
            return json{{"success", succeed}, {"share_data", "card"}};
        };
        hooks.generateQRShareCard = [&](const json& options, const std::string& key) {
            generated.emplace_back(options, "qr:" + key);
            return json{{"success", succeed}, {"qr", "code"}};
        };
    });
    auto options = [](const std::string& medium) {
        return json{
            {"items",
             {{{"team_id", "local"}, {"uuid", "item-1"}, {"vault_uuid", "primary"}, {"medium", medium}}}}};
    };

    const std::vector<std::pair<std::string, std::string>> media = {
        {"mail", "shared_item_email"},
        {"Mail", "shared_item_clipboard"},
        {"email", "shared_item_clipboard"},
        {"copyToClipboard", "shared_item_clipboard"}};
    for (const auto& [medium, event] : media) {
        events.clear();
        const json reply =
            share("share_generate", {{"share_data_options", options(medium)}, {"share_data_key", "k"}});
        EXPECT_EQ(reply, json({{"success", true}, {"share_data", "card"}})) << medium;
        ASSERT_EQ(events.size(), 2u) << medium;
        EXPECT_EQ(events[0].category + ":" + events[0].name, "sharing:" + event) << medium;
        EXPECT_EQ(events[0].team, "local");
        EXPECT_EQ(events[0].data, json({{"vault_uuid", "primary"}, {"item_uuid", "item-1"}}));
        EXPECT_EQ(events[0].secureData, json::object());
        EXPECT_EQ(events[1].name, "shared_item");
    }
    // The key goes to the generator as it arrived.
    EXPECT_EQ(generated.back().second, "k");

    events.clear();
    EXPECT_EQ(share("share_generate_qr", {{"share_data_options", options("mail")}})["qr"], "code");
    EXPECT_EQ(generated.back().second, "qr:");
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"sharing:shared_item_email", "usage:shared_item"}));

    // A failed card is handed back as it is, and nothing is logged.
    succeed = false;
    events.clear();
    EXPECT_EQ(share("share_generate", {{"share_data_options", options("mail")}})["success"], false);
    EXPECT_TRUE(events.empty());
}

TEST_F(ShareProcessorTest, ShareCardsFailWithoutTheShareCardModule) {
    withHooks([](ShareHooks& hooks) {
        hooks = ShareHooks{.logSharingEvent = hooks.logSharingEvent, .logUsageEvent = hooks.logUsageEvent};
    });
    const json options = {{"items", {{{"team_id", "local"}, {"uuid", "i"}, {"vault_uuid", "primary"}}}}};
    EXPECT_EQ(share("share_generate", {{"share_data_options", options}})["success"], false);
    EXPECT_EQ(share("share_link", {{"share_data_link", "x"}})["success"], false);
    EXPECT_EQ(
        share("share_import_link",
              {{"team_id", "local"}, {"vault_uuid", "primary"}, {"share_data_options", {{{"uuid", "i"}}}}}),
        json({{"success", false}}));
    EXPECT_TRUE(events.empty());
}

TEST_F(ShareProcessorTest, SharedItemsAreImportedIntoOpenVaultsOnly) {
    struct Call {
        std::string how, source, passphrase, vault;
        json options;
    };
    std::vector<Call> calls;
    auto importer = [&](const std::string& how) {
        return [&calls, how](const std::string& source, const json& options, Vault& vault,
                             const secure_string& passphrase) {
            calls.push_back({how, source, passphrase.c_str(), vault.getUuid(), options});
            return true;
        };
    };
    std::string readPassphrase;
    withHooks([&](ShareHooks& hooks) {
        hooks.importShareFromFile = importer("file");
        hooks.importShareFromLink = importer("link");
        hooks.importShareFromQRCode = importer("qr");
        hooks.getShareFromFile = [&](const std::string&, const secure_string& passphrase) {
            readPassphrase = passphrase.c_str();
            return json{{"success", true}, {"items", json::array()}};
        };
    });
    const json chosen = {{{"uuid", "shared-1"}, {"addDuplicate", false}}, {{"uuid", "shared-2"}}};

    // The sealed passphrase is opened for the reader and the importer.
    EXPECT_EQ(share("share_file", {{"share_data_file", "/tmp/card.ovelinshare"},
                                   {"share_data_key", seal("psk")}})["success"],
              true);
    EXPECT_EQ(readPassphrase, "psk");

    EXPECT_EQ(share("share_import_file", {{"team_id", "local"},
                                          {"vault_uuid", "primary"},
                                          {"share_data_file", "/tmp/card.ovelinshare"},
                                          {"share_data_key", seal("psk")},
                                          {"share_data_options", chosen}}),
              json({{"success", true}}));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].how, "file");
    EXPECT_EQ(calls[0].source, "/tmp/card.ovelinshare");
    EXPECT_EQ(calls[0].passphrase, "psk");
    EXPECT_EQ(calls[0].vault, "primary");
    EXPECT_EQ(calls[0].options, chosen);
    ASSERT_EQ(eventNames(),
              (std::vector<std::string>{"sharing:shared_item_added", "usage:shared_item_added"}));
    EXPECT_EQ(events[0].data, json({{"vault_uuid", "primary"}, {"item_uuid", "shared-1"}}));
    EXPECT_EQ(events[0].secureData, json({{"vault_name", "Personal"}}));

    // Nothing chosen: the link import stops before the vault; the QR import
    // hands the empty choice on and logs nothing.
    events.clear();
    calls.clear();
    for (const json& none : {json::array(), json::object(), json()}) {
        EXPECT_EQ(share("share_import_link", {{"team_id", "local"},
                                              {"vault_uuid", "primary"},
                                              {"share_data_link", "l"},
                                              {"share_data_options", none}}),
                  json({{"success", false}}));
    }
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(share("share_import_qr", {{"team_id", "local"},
                                        {"vault_uuid", "primary"},
                                        {"share_data_link", "qr-text"},
                                        {"share_data_options", json::array()}}),
              json({{"success", true}}));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].how, "qr");
    EXPECT_EQ(calls[0].source, "qr-text");
    EXPECT_TRUE(events.empty());

    // A vault that is unknown or closed takes nothing.
    calls.clear();
    EXPECT_EQ(share("share_import_link", {{"team_id", "local"},
                                          {"vault_uuid", "nowhere"},
                                          {"share_data_link", "l"},
                                          {"share_data_options", chosen}}),
              json({{"success", false}}));
    h.core().teamManager().getPrimaryVault("local")->close();
    EXPECT_EQ(share("share_import_link", {{"team_id", "local"},
                                          {"vault_uuid", "primary"},
                                          {"share_data_link", "l"},
                                          {"share_data_options", chosen}}),
              json({{"success", false}}));
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(events.empty());
}

TEST_F(ShareProcessorTest, ItemAndVaultLookupsAnswerNullWhenFound) {
    ASSERT_EQ(h.addItem("a1b2c3d4-0000-4000-8000-000000000001", "login", {{"password", "pw"}})["success"],
              true);
    EXPECT_TRUE(share("share_item", {{"uuid", "a1b2c3d4-0000-4000-8000-000000000001"},
                                     {"team_id", "local"},
                                     {"vault_uuid", "primary"}})
                    .is_null());
    EXPECT_EQ(share("share_item", {{"uuid", "missing"}, {"team_id", "local"}, {"vault_uuid", "primary"}}),
              json({{"success", false}}));
    EXPECT_TRUE(share("share_vault_password", {{"team_id", "local"}, {"vault_uuid", "primary"}}).is_null());
    EXPECT_EQ(share("share_vault_password", {{"team_id", "local"}, {"vault_uuid", "other"}}),
              json({{"success", false}}));
    EXPECT_TRUE(share("fetch_shared_data", json::object()).is_null());
}

TEST_F(ShareProcessorTest, DispatcherShareCardEntryReachesTheShareProcessor) {
    const std::string reply = CommandProcessor::processShareCardCommand(
        R"({"type":"share","action":"share_vault_password","data":{"team_id":"local","vault_uuid":"primary"}})");
    EXPECT_EQ(reply, "null");
}

} // namespace
} // namespace Ovelin
