// The export and import entry over a real vault: what each action answers,
// which vault it insists on, and the notifications and audit events around
// an import.

#include "support/ShareFixture.h"

#include "commands/Core.h"
#include "commands/TeamManager.h"
#include "share/ImportExportProcessor.h"
#include "vault/Vault.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Ovelin {
namespace {

using nlohmann::json;
using testing::Notice;
using testing::ShareFixture;

constexpr const char* kItem = "a1b2c3d4-0000-4000-8000-000000000001";

class ImportExportProcessorTest : public ShareFixture {
protected:
    void SetUp() override {
        ShareFixture::SetUp();
        ASSERT_EQ(h.addItem(kItem, "login", {{"password", "pw-1"}})["success"], true);
        withHooks([this](ShareHooks& hooks) {
            hooks.importJsonData2Vault = [this](const json& data, Vault& vault, const std::string& folder) {
                imports.push_back({data, vault.getUuid(), folder});
                return importSucceeds;
            };
        });
        h.notices().take();
    }

    static json run(const std::string& action, const json& data) {
        const std::string text = ImportExportProcessor::process(
            json{{"type", "import_export"}, {"action", action}, {"data", data}}.dump());
        EXPECT_EQ(text.find('\n'), std::string::npos);
        return json::parse(text);
    }

    static json error(const std::string& message) {
        return {{"error", message}, {"error_code", 0}, {"success", false}};
    }

    struct Import {
        json data;
        std::string vault;
        std::string folder;
    };
    std::vector<Import> imports;
    bool importSucceeds = true;
};

TEST_F(ImportExportProcessorTest, ExportReturnsTheVaultsItemsAndLogsExportOrPrint) {
    json reply = run("export", {{"vault_uuid", "primary"}, {"team_id", "local"}, {"is_exporting", true}});
    EXPECT_EQ(reply["success"], true);
    ASSERT_EQ(reply["data"]["items"].size(), 1u);
    EXPECT_EQ(reply["data"]["items"][0]["uuid"], kItem);
    ASSERT_EQ(eventNames(), std::vector<std::string>{"vault:exported"});
    EXPECT_EQ(events[0].team, "local");
    EXPECT_EQ(events[0].data, json({{"vault_uuid", "primary"}}));
    EXPECT_EQ(events[0].secureData, json({{"vault_name", "Personal"}}));

    // Without is_exporting the data is for printing.
    events.clear();
    EXPECT_EQ(run("export", {{"vault_uuid", "primary"}, {"team_id", "local"}})["success"], true);
    EXPECT_EQ(eventNames(), std::vector<std::string>{"vault:printed"});
}

TEST_F(ImportExportProcessorTest, ExportAnswersNullWhenItCannotReadTheVault) {
    EXPECT_TRUE(run("export", {{"vault_uuid", "all"}, {"team_id", "local"}}).is_null());
    EXPECT_TRUE(run("export", {{"vault_uuid", "elsewhere"}, {"team_id", "local"}}).is_null());
    h.core().setAppState(AppState::LOCKED_OPEN);
    EXPECT_TRUE(run("export", {{"vault_uuid", "primary"}, {"team_id", "local"}}).is_null());
    EXPECT_TRUE(events.empty());
}

TEST_F(ImportExportProcessorTest, SelectedItemsLeaveOnlyWhileTheNamedVaultIsOpen) {
    const json data = {
        {"import_export_data_selected", {{{"uuid", kItem}, {"vault_uuid", "primary"}, {"team_id", "local"}}}},
        {"import_export_data_only_items", true},
        {"vault_uuid", "primary"},
        {"team_id", "local"},
        {"is_exporting", true}};
    json reply = run("export_selected", data);
    EXPECT_EQ(reply["success"], true);
    ASSERT_EQ(reply["data"]["items"].size(), 1u);
    EXPECT_EQ(reply["data"]["items"][0]["uuid"], kItem);
    EXPECT_FALSE(reply["data"].contains("custom_icons"));
    EXPECT_EQ(eventNames(), std::vector<std::string>{"vault:exported"});

    events.clear();
    json elsewhere = data;
    elsewhere["vault_uuid"] = "elsewhere";
    EXPECT_EQ(run("export_selected", elsewhere), error("Vault is not opened. Open or Create vault first."));
    EXPECT_TRUE(events.empty());
}

TEST_F(ImportExportProcessorTest, ImportStoresThroughTheImporterAndTellsTheViews) {
    const json program = {{"items", {{{"title", "Imported"}}}}};
    const json data = {{"import_export_data", program},
                       {"import_export_data_folder_name", "From elsewhere"},
                       {"vault_uuid", "primary"},
                       {"team_id", "local"},
                       {"import_export_pwd_manager_name", "csv"},
                       {"import_export_file_type", "csv"}};
    EXPECT_EQ(ImportExportProcessor::process(json{{"action", "import"}, {"data", data}}.dump()),
              R"({"success":true})");
    ASSERT_EQ(imports.size(), 1u);
    EXPECT_EQ(imports[0].data, program);
    EXPECT_EQ(imports[0].vault, "primary");
    EXPECT_EQ(imports[0].folder, "From elsewhere");
    EXPECT_EQ(h.notices().take(), (std::vector<Notice>{{"import_done", "import_export", R"({"success":true})",
                                                        "primary", "local"},
                                                       {"reload", "master", "{}", "primary", "local"}}));
    ASSERT_EQ(eventNames(), (std::vector<std::string>{"vault:imported", "usage:items_count"}));
    EXPECT_EQ(events[0].data,
              json({{"vault_uuid", "primary"}, {"pwd_manager_name", "csv"}, {"import_file_type", "csv"}}));
    EXPECT_EQ(events[0].secureData, json({{"vault_name", "Personal"}}));

    // A failed import is still announced, but leaves no audit trail.
    importSucceeds = false;
    events.clear();
    EXPECT_EQ(run("import", {{"vault_uuid", "primary"}, {"team_id", "local"}}), json({{"success", false}}));
    EXPECT_TRUE(imports.back().data.is_null());
    EXPECT_TRUE(imports.back().folder.empty());
    EXPECT_EQ(h.notices().takeNames(), (std::vector<std::string>{"import_done", "reload"}));
    EXPECT_TRUE(events.empty());
}

TEST_F(ImportExportProcessorTest, ImportRefusalsTouchNothing) {
    struct Case {
        const char* what;
        json data;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"all vaults",
         {{"vault_uuid", "all"}, {"team_id", "nowhere"}},
         "You need to specify in which vault you want to import."},
        {"unknown vault",
         {{"vault_uuid", "elsewhere"}, {"team_id", "local"}},
         "Vault is not opened. Open or Create vault first."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run("import", c.data), error(c.error)) << c.what;

    h.core().setAppState(AppState::LOCKED_OPEN);
    EXPECT_EQ(run("import", {{"vault_uuid", "primary"}, {"team_id", "local"}}),
              error("App is locked please unlock app first."));
    h.core().setAppState(AppState::OPEN_UNLOCKED);
    h.core().teamManager().getPrimaryVault("local")->close();
    EXPECT_EQ(run("import", {{"vault_uuid", "primary"}, {"team_id", "local"}}),
              error("Vault is not opened. Open or Create vault first."));

    EXPECT_TRUE(imports.empty());
    EXPECT_TRUE(h.notices().take().empty());
    EXPECT_TRUE(events.empty());
}

TEST_F(ImportExportProcessorTest, MalformedCommandsGetTheInvalidCommandReply) {
    const json invalid = error("Invalid Command-Action for Import/Export");
    for (const std::string text :
         {std::string("not json"), std::string("[1,2]"),
          std::string(R"({"action":"Export","data":{"vault_uuid":"primary","team_id":"local"}})"),
          std::string(R"({"data":{}})"),
          std::string(R"({"action":"export","data":{"vault_uuid":5,"team_id":"local"}})"),
          std::string(R"({"action":"import","data":{"vault_uuid":"primary"}})")}) {
        EXPECT_EQ(json::parse(ImportExportProcessor::process(text)), invalid) << text;
    }
    EXPECT_TRUE(imports.empty());
}

} // namespace
} // namespace Ovelin
