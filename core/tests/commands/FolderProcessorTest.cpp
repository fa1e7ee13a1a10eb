#include "EntityTestSupport.h"

using namespace Ovelin;
using EntityTest::EntityFixture;
using json = nlohmann::json;

namespace {

const std::string kSecond = "5c9e0b1d-2f3a-4b5c-8d6e-7f8091a2b3c4";
const std::string kMissing = "6d0f1c2e-3a4b-4c5d-8e6f-8091a2b3c4d5";
const std::string kWork = "f0000001-0000-4000-8000-000000000001";
const std::string kMail = "f0000002-0000-4000-8000-000000000002";
const std::string kHome = "f0000003-0000-4000-8000-000000000003";

class FolderCommandsTest : public EntityFixture {
protected:
    void SetUp() override {
        EntityFixture::SetUp();
        primary = createVault("primary");
        second = createVault(kSecond);
        ASSERT_TRUE(primary && second);
        both = "primary," + kSecond;
    }

    json addFolder(const std::string& uuid, const std::string& title, const std::string& vaultsText,
                   const std::string& parents = "") {
        return run("folder", "add_folder",
                   {{"uuid", uuid},
                    {"title", title},
                    {"icon", "1008"},
                    {"parent_uuid", parents},
                    {"parent_vault_uuid", vaultsText},
                    {"team_id", "local"}});
    }
    // Work (with Mail under it) in both vaults, Home in the primary vault only.
    void addTree() {
        ASSERT_TRUE(addFolder(kWork, "Work", both)["success"].get<bool>());
        ASSERT_TRUE(addFolder(kMail, "Mail", both, kWork + "," + kWork)["success"].get<bool>());
        ASSERT_TRUE(addFolder(kHome, "Home", "primary")["success"].get<bool>());
    }
    static std::int64_t liveFolders(Vault& vault, const std::string& where = "1") {
        return queryInt(vault, "select count(*) from folder where deleted=0 and " + where);
    }
    static std::int64_t links(Vault& vault, const std::string& folder) {
        return queryInt(vault,
                        "select count(*) from folder_items where deleted=0 and folder_uuid='" + folder + "'");
    }
    static json byTitle(const json& nodes, const std::string& title) {
        for (const auto& node : nodes)
            if (node["title"] == title)
                return node;
        return nullptr;
    }
    static json items(std::initializer_list<std::pair<std::string, std::string>> entries) {
        json list = json::array();
        for (const auto& [uuid, vaultUuid] : entries)
            list.push_back({{"uuid", uuid}, {"vault_uuid", vaultUuid}, {"team_id", "local"}});
        return list;
    }

    std::shared_ptr<Vault> primary;
    std::shared_ptr<Vault> second;
    std::string both;
};

TEST_F(FolderCommandsTest, TagsAddedToSeveralVaultsListAsOneMergedTree) {
    addTree();
    const auto added = recorder.named("folder_added");
    ASSERT_EQ(added.size(), 5u);
    for (const auto& notice : added) {
        EXPECT_EQ(notice.type, "folder");
        EXPECT_EQ(notice.vaultUuid, "all");
        EXPECT_EQ(notice.teamId, "local");
    }
    EXPECT_EQ(liveFolders(*second, "uuid='" + kMail + "' and parent_uuid='" + kWork + "'"), 1);
    EXPECT_EQ(log.syncs.size(), 5u);

    json reply = run("folder", "list", {{"vault_uuid", "all"}, {"team_id", "local"}, {"parent_uuid", ""}});
    ASSERT_TRUE(reply.value("success", false)) << reply.dump();
    ASSERT_EQ(reply["folders"].size(), 2u);
    const json work = byTitle(reply["folders"], "Work");
    EXPECT_EQ(work["uuid"], kWork + "," + kWork);
    EXPECT_EQ(work["vault_uuid"], both);
    EXPECT_EQ(work["team_id"], "local,local");
    ASSERT_EQ(work["children"].size(), 1u);
    EXPECT_EQ(work["children"][0]["title"], "Mail");
    EXPECT_EQ(work["children"][0]["vault_uuid"], both);
    EXPECT_EQ(work["children"][0]["children"], json::array());
    EXPECT_EQ(byTitle(reply["folders"], "Home")["vault_uuid"], "primary");

    // Children of one parent in one vault.
    reply = run("folder", "list", {{"vault_uuid", kSecond}, {"team_id", "local"}, {"parent_uuid", kWork}});
    ASSERT_EQ(reply["folders"].size(), 1u);
    EXPECT_EQ(reply["folders"][0]["uuid"], kMail);

    // Two vaults with one team and no parent do not line up.
    reply = run("folder", "list", {{"vault_uuid", both}, {"team_id", "local"}, {"parent_uuid", ""}});
    EXPECT_EQ(reply["error_code"], -990);
    EXPECT_NE(reply["error"].get<std::string>().find("Wrong data fetched from database"), std::string::npos);

    second->close();
    reply = run("folder", "list", {{"vault_uuid", "all"}, {"team_id", "local"}, {"parent_uuid", ""}});
    EXPECT_EQ(byTitle(reply["folders"], "Work")["vault_uuid"], "primary");
}

TEST_F(FolderCommandsTest, AParentChainThatLoopsEndsTheTree) {
    addTree();
    primary->executeWrite([&](sqlite3* db) {
        const std::string sql = "update folder set parent_uuid='" + kMail + "' where uuid='" + kWork + "'";
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    });
    const json reply =
        run("folder", "list", {{"vault_uuid", "primary"}, {"team_id", "local"}, {"parent_uuid", kWork}});
    ASSERT_TRUE(reply.value("success", false)) << reply.dump();
    ASSERT_EQ(reply["folders"].size(), 1u);
    EXPECT_EQ(reply["folders"][0]["title"], "Mail");
    EXPECT_EQ(reply["folders"][0]["children"], json::array()) << "Work, asked for, is Mail's ancestor here";
}

TEST_F(FolderCommandsTest, AddFolderRefusalsLeaveEveryVaultUnchanged) {
    addTree();
    recorder.notices.clear();
    const std::int64_t before = liveFolders(*primary);

    // The title is taken under the same parent in the first vault: nothing is added to the second.
    json reply = addFolder("f0000009-0000-4000-8000-000000000009", "Mail", both, kWork + "," + kWork);
    EXPECT_EQ(reply,
              json({{"error", "Folder name alrady exists"}, {"error_code", -999}, {"success", false}}));
    EXPECT_EQ(liveFolders(*second, "title='Mail'"), 1);

    // An unknown vault anywhere in the list is found before anything is written.
    reply = addFolder("f0000009-0000-4000-8000-000000000009", "New", "primary," + kMissing);
    EXPECT_EQ(reply, json({{"error", "Vault not found"}, {"error_code", 0}, {"success", false}}));
    EXPECT_EQ(liveFolders(*primary), before);

    reply = addFolder("f0000009-0000-4000-8000-000000000009", "New", both, kWork);
    EXPECT_EQ(reply["error"], "Folder, vault and team lists do not match.");
    reply = run("folder", "add_folder",
                {{"uuid", "x"}, {"icon", "1"}, {"parent_vault_uuid", "primary"}, {"team_id", "local"}});
    EXPECT_EQ(reply["error"], "Folder attributes are missing or malformed.");

    second->setReadOnly(true);
    reply = addFolder("f0000009-0000-4000-8000-000000000009", "Shared", kSecond);
    EXPECT_EQ(reply, json({{"error", "Vault is read-only."}, {"success", false}}));
    EXPECT_EQ(liveFolders(*second, "title='Shared'"), 0);
    EXPECT_TRUE(recorder.notices.empty());

    // Titles are exact: another letter case is another tag.
    EXPECT_TRUE(addFolder("f000000a-0000-4000-8000-00000000000a", "work", "primary")["success"].get<bool>());
}

TEST_F(FolderCommandsTest, UpdateFolderRenamesEachCopyAndReportsVaultsItCannotWrite) {
    addTree();
    recorder.notices.clear();
    json reply = run(
        "folder", "update_folder",
        {{"uuid", kWork + "," + kWork}, {"vault_uuid", both}, {"team_id", "local,local"}, {"title", "Job"}});
    EXPECT_EQ(reply, json({{"success", true}}));
    const auto changed = recorder.named("folder_changed");
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(json::parse(changed[1].data)["title"], "Job");
    EXPECT_EQ(json::parse(changed[1].data)["vault_uuid"], "");
    EXPECT_EQ(changed[1].vaultUuid, kSecond);
    EXPECT_EQ(liveFolders(*second, "title='Job'"), 1);

    recorder.notices.clear();
    reply = run("folder", "update_folder",
                {{"uuid", kWork}, {"vault_uuid", "primary"}, {"team_id", "local"}, {"title", "Job"}});
    EXPECT_EQ(reply, json({{"success", true}}));
    EXPECT_TRUE(recorder.notices.empty());

    reply = run("folder", "update_folder",
                {{"uuid", kWork}, {"vault_uuid", "primary"}, {"team_id", "local"}, {"title", "Home"}});
    EXPECT_EQ(reply,
              json({{"error", "Folder name alrady exists"}, {"error_code", -999}, {"success", false}}));

    // A vault that is gone, or read-only, is reported; the writable copy still changes.
    reply = run("folder", "update_folder",
                {{"uuid", kWork + "," + kWork},
                 {"vault_uuid", "primary," + kMissing},
                 {"team_id", "local,local"},
                 {"icon", "7"}});
    EXPECT_EQ(reply, json({{"error", "Vault not found"}, {"success", false}}));
    EXPECT_EQ(liveFolders(*primary, "uuid='" + kWork + "' and icon='7'"), 1);
    second->setReadOnly(true);
    reply = run("folder", "update_folder",
                {{"uuid", kWork + "," + kWork},
                 {"vault_uuid", both},
                 {"team_id", "local,local"},
                 {"title", "Office"}});
    EXPECT_EQ(reply, json({{"error", "Vault is read-only."}, {"success", false}}));
    EXPECT_EQ(liveFolders(*second, "title='Job'"), 1);

    reply = run("folder", "update_folder",
                {{"uuid", kWork}, {"vault_uuid", both}, {"team_id", "local,local"}, {"title", "X"}});
    EXPECT_EQ(reply, json({{"error", "Folder, vault and team lists do not match."},
                           {"error_code", 0},
                           {"success", false}}));
}

TEST_F(FolderCommandsTest, DeleteFolderRemovesTheSubtreeAndCountSkipsTrash) {
    addTree();
    addItem(*primary, "item-1");
    addItem(*primary, "item-2", "login", 1);
    addItem(*second, "item-3");
    ASSERT_TRUE(
        run("folder", "add_item_folders",
            {{"item_meta_list", items({{"item-1", "primary"}, {"item-2", "primary"}, {"item-3", kSecond}})},
             {"uuid", kMail + "," + kMail},
             {"vault_uuid", both},
             {"team_id", "local,local"}})
            .value("success", false));
    json reply = run("folder", "count",
                     {{"uuid", kMail + "," + kMail}, {"vault_uuid", both}, {"team_id", "local,local"}});
    EXPECT_EQ(reply, json({{"count", 2}, {"success", true}}));
    EXPECT_EQ(run("folder", "count", {{"vault_uuid", both}})["error"], "Folder UUID not found in data.");

    second->setReadOnly(true);
    recorder.notices.clear();
    reply = run("folder", "delete_folder",
                {{"uuid", kWork + "," + kWork}, {"vault_uuid", both}, {"team_id", "local,local"}});
    EXPECT_EQ(reply, json({{"error", "Vault is read-only."}, {"success", false}}));
    EXPECT_EQ(liveFolders(*primary, "uuid in ('" + kWork + "','" + kMail + "')"), 0)
        << "the sub-tree goes too";
    EXPECT_EQ(links(*primary, kMail), 0);
    EXPECT_EQ(liveFolders(*second), 2);
    ASSERT_EQ(recorder.named("folder_removed").size(), 1u);
    EXPECT_EQ(recorder.named("folder_removed")[0].vaultUuid, "primary");

    reply = run("folder", "delete_folder", {{"uuid", ""}, {"vault_uuid", "primary"}, {"team_id", "local"}});
    EXPECT_EQ(reply, json({{"error", "-uuid- key not found."}, {"error_code", 0}, {"success", false}}));
}

TEST_F(FolderCommandsTest, ItemsJoinAndLeaveTagsPerVault) {
    addTree();
    addItem(*primary, "item-1");
    addItem(*primary, "item-2");
    addItem(*second, "item-3");
    ASSERT_TRUE(run("folder", "add_folder",
                    {{"uuid", "f-only-primary"},
                     {"title", "Solo"},
                     {"icon", "1"},
                     {"parent_vault_uuid", "primary"},
                     {"team_id", "local"}})
                    .value("success", false));

    json reply = run("folder", "add_item_folders",
                     {{"item_meta_list", items({{"item-1", "primary"}, {"item-2", "primary"}})},
                      {"uuid", kHome},
                      {"vault_uuid", "primary"},
                      {"team_id", "local"}});
    EXPECT_EQ(reply, json({{"success", true}}));
    EXPECT_EQ(links(*primary, kHome), 2);
    ASSERT_EQ(recorder.named("items_added_folder").size(), 1u);
    EXPECT_EQ(recorder.named("items_added_folder")[0].vaultUuid, "all");

    // The second vault's item gets a copy of the first listed tag.
    reply = run("folder", "add_item_folders",
                {{"item_meta_list", items({{"item-3", kSecond}})},
                 {"uuid", "f-only-primary"},
                 {"vault_uuid", "primary"},
                 {"team_id", "local"}});
    EXPECT_EQ(reply, json({{"success", true}}));
    EXPECT_EQ(liveFolders(*second, "uuid='f-only-primary' and title='Solo'"), 1);
    EXPECT_EQ(links(*second, "f-only-primary"), 1);

    reply = run("folder", "add_item_folders",
                {{"item_meta_list", items({{"item-1", "primary"}})},
                 {"uuid", kHome + "," + kWork},
                 {"vault_uuid", "primary"},
                 {"team_id", "local"}});
    EXPECT_EQ(reply["error"],
              "Unknown error or data malformed. Data size should match for folder/vault/team");

    // A group in an unknown vault is reported before anything is linked.
    recorder.notices.clear();
    reply = run("folder", "add_item_folders",
                {{"item_meta_list", items({{"item-2", "primary"}, {"item-9", kMissing}})},
                 {"uuid", kWork},
                 {"vault_uuid", "primary"},
                 {"team_id", "local"}});
    EXPECT_EQ(reply, json({{"error", "Vault not found"}, {"error_code", 0}, {"success", false}}));
    EXPECT_EQ(links(*primary, kWork), 0);
    EXPECT_TRUE(recorder.notices.empty());

    // Removal needs the group's vault and team at one position of the lists.
    reply = run("folder", "remove_item_folders",
                {{"item_meta_list", items({{"item-1", "primary"}})},
                 {"uuid", kHome + "," + kHome},
                 {"vault_uuid", "primary," + kSecond},
                 {"team_id", "other,local"}});
    EXPECT_EQ(reply["error"], "Unknown error or data malformed.");
    EXPECT_EQ(links(*primary, kHome), 2);
    reply = run("folder", "remove_item_folders",
                {{"item_meta_list", items({{"item-1", "primary"}})},
                 {"uuid", kHome},
                 {"vault_uuid", "primary"},
                 {"team_id", "local"}});
    EXPECT_EQ(reply, json({{"success", true}}));
    EXPECT_EQ(links(*primary, kHome), 1);
    ASSERT_EQ(recorder.named("items_removed_folder").size(), 1u);
    EXPECT_EQ(recorder.named("items_removed_folder")[0].vaultUuid, "primary");

    struct Case {
        json data;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{{"uuid", kHome}, {"vault_uuid", "primary"}}, "Item UUID not found in data."},
        {{{"item_meta_list", json::array()}, {"vault_uuid", "primary"}}, "Folder UUID not found in data."},
        {{{"item_meta_list", json::array()}, {"uuid", kHome}}, "Vault UUID not found in data."},
        {{{"item_meta_list", "item-1"}, {"uuid", kHome}, {"vault_uuid", "primary"}},
         "Unknown error or data malformed."},
    };
    for (const char* action : {"add_item_folders", "remove_item_folders"})
        for (const auto& c : cases)
            EXPECT_EQ(run("folder", action, c.data),
                      json({{"error", c.error}, {"error_code", 0}, {"success", false}}))
                << action << " " << c.data.dump();
}

TEST_F(FolderCommandsTest, TagNamesPathsAndMatches) {
    addTree();
    addItem(*primary, "item-1");
    ASSERT_TRUE(run("folder", "add_item_folders",
                    {{"item_meta_list", items({{"item-1", "primary"}})},
                     {"uuid", kMail},
                     {"vault_uuid", "primary"},
                     {"team_id", "local"}})
                    .value("success", false));

    json reply = run("folder", "get_folder_names", {{"uuid", "item-1"}, {"vault_uuid", "primary"}});
    ASSERT_EQ(reply["foldernames"].size(), 1u);
    ASSERT_EQ(reply["foldernames"][0].size(), 2u);
    EXPECT_EQ(reply["foldernames"][0][0]["title"], "Work");
    EXPECT_EQ(reply["foldernames"][0][1]["title"], "Mail");
    addItem(*primary, "item-2");
    EXPECT_EQ(
        run("folder", "get_folder_names", {{"uuid", "item-2"}, {"vault_uuid", "primary"}})["foldernames"],
        json::array());
    EXPECT_EQ(run("folder", "get_folder_names", {{"uuid", "item-2"}, {"vault_uuid", kMissing}}),
              json({{"success", false}}));
    EXPECT_EQ(run("folder", "get_folder_names", {{"uuid", "item-2"}})["error"],
              "Item UUID or vaultuuid not found or is not a string.");

    reply = run("folder", "get_full_name_for_tag",
                {{"vault_uuid", "all"},
                 {"team_id", "local"},
                 {"folder_details", {{"uuid", kMail}, {"vault_uuid", kSecond}}}});
    EXPECT_EQ(reply, json({{"name", "Work:Mail"}, {"success", true}}));
    reply = run("folder", "get_full_name_for_tag",
                {{"vault_uuid", "all"},
                 {"team_id", "local"},
                 {"folder_details", {{"uuid", kMail}, {"vault_uuid", kMissing}}}});
    EXPECT_EQ(reply, json({{"success", false}}));

    ASSERT_TRUE(
        addFolder("f000000b-0000-4000-8000-00000000000b", "Workshop", "primary")["success"].get<bool>());
    reply = run("folder", "get_matching_tags",
                {{"search_text", "w"}, {"vault_uuid", "all"}, {"team_id", "local"}});
    ASSERT_EQ(reply["folders"].size(), 2u) << "Work once, though two vaults hold it";
    reply = run("folder", "get_matching_tags",
                {{"search_text", ""}, {"parent_path", "Work"}, {"vault_uuid", "all"}, {"team_id", "local"}});
    ASSERT_EQ(reply["folders"].size(), 3u);
    EXPECT_EQ(reply["folders"][2]["path"], "Work:Mail") << "deeper tags come last";
    reply =
        run("folder", "get_matching_tags",
            {{"search_text", "MA"}, {"parent_path", "work"}, {"vault_uuid", "all"}, {"team_id", "local"}});
    EXPECT_EQ(reply["folders"], json::array());
    EXPECT_EQ(run("folder", "get_matching_tags", {{"search_text", "w"}})["error"],
              "Vault UUID not found in data.");
    EXPECT_EQ(run("folder", "rename", json::object()),
              json({{"error", "Unknown action:'rename' for type 'Folder'."},
                    {"error_code", 0},
                    {"success", false}}));
}

} // namespace
