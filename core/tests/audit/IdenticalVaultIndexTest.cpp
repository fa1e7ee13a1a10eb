#include "IdenticalFixture.h"

#include "items/ItemJsonOptions.h"
#include "items/ItemParser.h"
#include "utils/FileUtils.h"

using namespace Ovelin;
using IdenticalTest::IdenticalFixture;

// The index as the vault layer, the vault holder and the item commands keep it.
class IdenticalVaultIndexTest : public IdenticalFixture {
protected:
    nlohmann::json entry(const std::string& uuid, const std::shared_ptr<Vault>& vault) {
        return {{"uuid", uuid}, {"vault_uuid", vault->getUuid()}, {"team_id", vault->getTeamId()}};
    }
    nlohmann::json bulk(const std::string& action, const std::vector<nlohmann::json>& entries) {
        return run(action, {{"item_meta_list", entries}});
    }
    // The "duplicate" count of the item commands over one vault or over "all".
    std::int64_t duplicates(const std::string& vaultUuid, const std::string& teamId = "local") {
        const auto reply =
            run("count", {{"filter", "duplicate"}, {"vault_uuid", vaultUuid}, {"team_id", teamId}});
        EXPECT_TRUE(reply.contains("count")) << reply.dump();
        return reply.value("count", -1);
    }
};

TEST_F(IdenticalVaultIndexTest, APasswordSharedByTwoVaultsOfATeamCountsInBoth) {
    const std::string mine = add(primary, {{11, "password", "hunter2"}});
    const std::string theirs = add(second, {{11, "password", "hunter2"}});
    add(second, {{11, "password", "unique"}, {12, "text", "hunter2"}});

    // Inside one vault nothing repeats...
    EXPECT_EQ(count(primary), 0);
    EXPECT_EQ(count(second), 0);
    EXPECT_EQ(duplicates(second->getUuid()), 0);
    // ...across the team both holders count.
    const auto across = itemsAcross({primary, second});
    EXPECT_EQ(across.at(primary->getUuid()), std::vector<std::string>{mine});
    EXPECT_EQ(across.at(second->getUuid()), std::vector<std::string>{theirs});
    EXPECT_EQ(duplicates("all"), 2);

    // Both rows live in the team's primary vault, none in the second vault's own table.
    EXPECT_EQ(rowsOf(primary), 1);
    EXPECT_EQ(rowsOf(second), 2);
    std::int64_t ownRows = -1;
    second->executeRead([&](sqlite3* db) {
        SqlStatement select(db, "SELECT COUNT(*) FROM identical_passwords");
        if (select.step())
            ownRows = select.int64(0);
    });
    EXPECT_EQ(ownRows, 0);
}

// Another team keeps its own index: its vaults never match the local team's.
TEST_F(IdenticalVaultIndexTest, EachTeamKeepsItsOwnIndex) {
    auto teamPrimary = makeVault("team-primary", kTeam);
    auto teamVault = makeVault("7c1d2e3f-4a5b-4c6d-8e7f-a0b1c2d3e4f5", kTeam);
    add(primary, {{11, "password", "hunter2"}});
    const std::string a = add(teamPrimary, {{11, "password", "hunter2"}});
    const std::string b = add(teamVault, {{11, "password", "hunter2"}});

    EXPECT_EQ(rowsOf(teamVault), 1);
    EXPECT_EQ(index(primary).getIdenticalPasswordsForVaults({teamVault->getUuid()}).size(), 0u)
        << "the local primary vault holds no row of the team";
    const auto across = itemsAcross({teamPrimary, teamVault});
    EXPECT_EQ(across.at("team-primary"), std::vector<std::string>{a});
    EXPECT_EQ(across.at(teamVault->getUuid()), std::vector<std::string>{b});
    EXPECT_EQ(duplicates("all"), 0) << "the local team alone has one copy";
    EXPECT_EQ(duplicates("all", kTeam), 2);
}

TEST_F(IdenticalVaultIndexTest, CountsFollowItemWritesTrashAndRestore) {
    const std::string a = add(second, {{11, "password", "same"}});
    const std::string b = add(second, {{11, "password", "same"}});
    const std::string c = add(second, {{11, "password", "other"}, {12, "password", "same"}});
    EXPECT_EQ(count(second), 3);

    // Changing a password moves the item out of (and into) the group.
    setPassword(second, a, 11, "changed");
    EXPECT_EQ(count(second), 2);
    setPassword(second, a, 11, "other");
    EXPECT_EQ(count(second), 4) << "c holds two shared passwords";

    // An emptied field leaves the index.
    setPassword(second, c, 12, "");
    EXPECT_EQ(count(second), 2);

    // Trashed items no longer count; restored ones count again.
    ASSERT_TRUE(bulk("move_trash", {entry(a, second)}).value("success", false));
    EXPECT_EQ(count(second), 0);
    ASSERT_TRUE(bulk("restore_from_trash", {entry(a, second)}).value("success", false));
    EXPECT_EQ(count(second), 2);
    ASSERT_TRUE(bulk("move_archived", {entry(b, second)}).value("success", false));
    ASSERT_TRUE(bulk("move_trash", {entry(a, second)}).value("success", false));
    ASSERT_TRUE(bulk("delete_from_trash", {entry(a, second)}).value("success", false));
    EXPECT_EQ(count(second), 0);
    EXPECT_EQ(duplicates(second->getUuid()), 0);
    ASSERT_TRUE(bulk("restore_from_archived", {entry(b, second)}).value("success", false));
    setPassword(second, b, 11, "other");
    EXPECT_EQ(count(second), 2);
    EXPECT_EQ(duplicates(second->getUuid()), 2);

    // Passwords taken out of the audit match nothing.
    ASSERT_TRUE(bulk("exclude_item_audit", {entry(b, second)}).value("success", false));
    EXPECT_EQ(count(second), 0);
    ASSERT_TRUE(bulk("include_item_audit", {entry(b, second)}).value("success", false));
    EXPECT_EQ(count(second), 2);
}

TEST_F(IdenticalVaultIndexTest, RemovedVaultsLeaveTheIndex) {
    auto third = makeVault("3c2d1e0f-5a6b-4c7d-8e9f-0a1b2c3d4e5f", "local");
    add(primary, {{11, "password", "same"}});
    add(second, {{11, "password", "same"}});
    add(third, {{11, "password", "same"}});
    ASSERT_EQ(rowsOf(second), 1);

    auto manager = TeamManager::instance().getVaultManager("local");
    ASSERT_TRUE(manager->removeVault(second->getUuid()));
    EXPECT_EQ(rowsOf(second), 0);
    EXPECT_EQ(rowsOf(third), 1);
    EXPECT_EQ(duplicates("all"), 2);
}

// A database replaced by a downloaded copy can bring older changes than the
// vault's last stamp; its rows are rebuilt from the new file.
TEST_F(IdenticalVaultIndexTest, ReplacedDatabaseIsIndexedFromTheNewFile) {
    const std::string a = add(second, {{11, "password", "same"}});
    add(second, {{11, "password", "same"}});
    const std::string copy = second->getFolder() + "../download/";
    ASSERT_TRUE(FileUtils::createDirectories(copy));
    ASSERT_TRUE(second->copyFilesTo(copy));

    setPassword(second, a, 11, "changed");
    ASSERT_EQ(count(second), 0);
    setStamp(second->getUuid(), currentTimeSeconds() + 3600);

    ASSERT_TRUE(second->replaceDatabaseFile(copy));
    EXPECT_EQ(count(second), 2);
}

// The master unlock rebuilds the index once when its stored version is old.
TEST_F(IdenticalVaultIndexTest, UnlockRebuildsAnOldIndex) {
    add(primary, {{11, "password", "same"}});
    add(second, {{11, "password", "same"}});
    ASSERT_TRUE(index(primary).clear_identical());
    ASSERT_EQ(version(), 0);

    TeamManager::instance().closeAllVaults();
    Core::instance().setAppState(AppState::CONFIGURED_BUT_NOT_OPENED);
    const nlohmann::json open = {{"type", "master"},
                                 {"action", "open"},
                                 {"data", {{"team_id", "local"}, {"method", "master_password"}}}};
    auto secret = std::make_unique<secure_string>("correct horse battery staple");
    const auto reply = nlohmann::json::parse(CommandProcessor::processMasterSecure(open.dump(), secret));
    ASSERT_TRUE(reply.value("success", false)) << reply.dump();
    EXPECT_EQ(version(), 5);
    EXPECT_EQ(rowsOf(primary), 1);
    EXPECT_EQ(rowsOf(second), 1);
    EXPECT_EQ(itemsAcross({primary, second}).size(), 2u);
}

// An item's audit view names the fields whose password another item of the vault uses.
TEST_F(IdenticalVaultIndexTest, ItemAuditNamesTheSharedField) {
    const std::string a = add(second, {{11, "password", "same"}, {12, "password", "own"}});
    add(second, {{11, "password", "same"}});
    add(primary, {{12, "password", "own"}});
    const auto audit =
        ItemParser::writeItemAuditInfo(second->itemManager()->getItemForUuid(a), ItemJsonOptions());
    ASSERT_EQ(audit.at("identical").size(), 1u) << audit.dump();
    EXPECT_EQ(audit.at("identical")[0].at("field_uid"), 11);
}

// The primary vault keeps the other vaults' passwords as items; the first unlock
// marks those fields once and brings their rows up to date.
TEST_F(IdenticalVaultIndexTest, UnlockRefreshesTheVaultPasswordItems) {
    // The item that keeps the second vault's password carries that vault's uuid.
    add(primary, {{1, "password", "correct horse battery staple"}}, second->getUuid());
    add(primary, {{11, "password", "correct horse battery staple"}});
    ASSERT_EQ(count(primary), 2);
    SecureSettings::instance().setIntValueForKey("identical_version_info_key", 5, "primary", "local");
    ASSERT_TRUE(index(primary).remove_from_identical(std::string("primary"), {second->getUuid()}));
    ASSERT_EQ(count(primary), 0);

    TeamManager::instance().closeAllVaults();
    const nlohmann::json open = {{"type", "master"},
                                 {"action", "open"},
                                 {"data", {{"team_id", "local"}, {"method", "master_password"}}}};
    auto secret = std::make_unique<secure_string>("correct horse battery staple");
    const auto reply = nlohmann::json::parse(CommandProcessor::processMasterSecure(open.dump(), secret));
    ASSERT_TRUE(reply.value("success", false)) << reply.dump();
    EXPECT_EQ(count(primary), 2);
}

// A vault added back from an unpacked copy brings its passwords into the index.
TEST_F(IdenticalVaultIndexTest, AddedVaultIsIndexedWhole) {
    add(second, {{11, "password", "same"}});
    add(second, {{11, "password", "same"}});
    const std::string uuid = second->getUuid();
    const std::string copy =
        std::filesystem::weakly_canonical(second->getFolder() + "../restore").string() + "/";
    std::filesystem::copy(second->getFolder(), copy, std::filesystem::copy_options::recursive);
    ASSERT_TRUE(TeamManager::instance().getVaultManager("local")->removeVault(uuid));
    ASSERT_EQ(rowsOf(second), 0);

    const nlohmann::json command = {{"type", "master"},
                                    {"action", "validate_restore_vault"},
                                    {"data",
                                     {{"team_id", "local"},
                                      {"restore_path", copy},
                                      {"vault_meta_json", {{"vault_uuid", uuid}, {"vault_name", "Back"}}}}}};
    const std::string text = command.dump();
    auto secret = std::make_unique<secure_string>("correct horse battery staple");
    const auto reply = nlohmann::json::parse(
        CommandProcessor::processMasterSecure(secure_string(text.data(), text.size()), secret));
    ASSERT_TRUE(reply.value("success", false)) << reply.dump();
    auto restored = TeamManager::instance().getVault(uuid, "local");
    ASSERT_TRUE(restored && restored->isOpen());
    EXPECT_EQ(rowsOf(restored), 2);
    EXPECT_EQ(count(restored), 2);
}
