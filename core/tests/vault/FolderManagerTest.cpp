#include "support/VaultFixture.h"

#include "vault/FolderManager.h"

using namespace Ovelin;
using OvelinTest::VaultFixture;

class FolderManagerTest : public VaultFixture {
protected:
    void SetUp() override {
        VaultFixture::SetUp();
        vault = createVault("primary");
        folders = vault->folderManager();
        ensureItemTable(*vault);
    }
    void addFolder(const std::string& uuid, const std::string& title, const std::string& parent,
                   bool deleted = false) {
        ASSERT_TRUE(folders->addFolder(Folder(uuid, title, parent, "1", 1, deleted)));
    }
    std::shared_ptr<Vault> vault;
    FolderManager* folders = nullptr;
};

TEST_F(FolderManagerTest, TagPathsAreFoundOrCreatedLevelByLevel) {
    EXPECT_EQ(folders->getOrCreateTagPath(std::vector<std::string>{}), "");
    const std::string b = folders->getOrCreateTagPath(std::vector<std::string>{"A", "B"});
    ASSERT_FALSE(b.empty());
    auto leaf = folders->getFolder(b);
    ASSERT_TRUE(leaf);
    EXPECT_EQ(leaf->icon, "1008");
    const std::string a = folders->getTagWithName("A", "");
    EXPECT_EQ(leaf->parent_uuid, a);
    EXPECT_EQ(folders->getOrCreateTagPath(std::vector<std::string>{"A", "B"}), b);
    EXPECT_EQ(folders->getAllFolders().size(), 2u);
    EXPECT_EQ(folders->getOrCreateTagPath(nlohmann::json::array({{{"title", "A"}}, {{"title", "B"}}})), b);
    EXPECT_THROW(folders->getOrCreateTagPath(nlohmann::json::array({1})), nlohmann::json::type_error);
    EXPECT_EQ(folders->getFullNameForTag(b), "A:B");
    EXPECT_TRUE(folders->getTagWithName("a", "").empty()) << "titles match exactly";
}

TEST_F(FolderManagerTest, NamesAndHierarchiesOfAChain) {
    addFolder("root", "Root", "");
    addFolder("mid", "Middle", "root", true);
    addFolder("leaf", "Leaf", "mid");
    EXPECT_EQ(folders->getHierarchyForFolder("leaf"), (std::vector<std::string>{"Leaf", "Middle", "Root"}));
    // The deleted middle folder ends the live walk upwards.
    EXPECT_EQ(folders->getFullNameForTag("leaf"), "Leaf");
    EXPECT_EQ(folders->getFullNameForTag("nothing"), "");
    addFolder("child", "  Work ", "");
    auto roots = folders->getChildFolders("", "");
    bool found = false;
    for (const auto& folder : roots)
        if (folder->uuid == "child") {
            found = true;
            EXPECT_EQ(folder->titlePath, "/Work");
            EXPECT_EQ(folder->title, "  Work ");
        }
    EXPECT_TRUE(found);
}

TEST_F(FolderManagerTest, CyclicParentChainsEnd) {
    addFolder("x", "X", "y");
    addFolder("y", "Y", "z");
    addFolder("z", "Z", "x");
    addFolder("self", "Self", "self");
    EXPECT_EQ(folders->getHierarchyForFolder("x"), (std::vector<std::string>{"X", "Y", "Z"}));
    EXPECT_EQ(folders->getHierarchyForFolder("self"), (std::vector<std::string>{"Self"}));
    EXPECT_EQ(folders->getFullNameForTag("x"), "Z:Y:X");
    EXPECT_EQ(folders->getFullNameForTag("self"), "Self");
    ASSERT_TRUE(folders->addItemToFolder("item", "x"));
    const nlohmann::json paths = folders->getTagPathsOfItem("item");
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].size(), 3u);
    EXPECT_TRUE(folders->deleteFolders({"x"}));
    EXPECT_TRUE(folders->getAllFolders().size() == 1u) << "the whole loop and nothing else is deleted";
}

TEST_F(FolderManagerTest, DeletingFoldersDescendsAndReports) {
    addFolder("p", "P", "");
    addFolder("c", "C", "p");
    EXPECT_FALSE(folders->deleteFolders({}));
    EXPECT_FALSE(folders->deleteFolders({"ghost"}));
    EXPECT_EQ(folders->lastError, "Folder uuid does not exist in database.");
    EXPECT_TRUE(folders->deleteFolders({"p"}));
    EXPECT_EQ(folders->getFolder("c"), nullptr);
    EXPECT_EQ(folders->lastError, "Error: UUID list can not be empty.");
}

TEST_F(FolderManagerTest, LinksAreRevivedNotDuplicated) {
    ASSERT_TRUE(folders->addItemToFolder("i1", "f", 100));
    const auto id = queryInt(*vault, "SELECT ID FROM folder_items");
    ASSERT_TRUE(folders->removeItemsFromFolder({"i1"}, "f"));
    EXPECT_EQ(queryInt(*vault, "SELECT deleted FROM folder_items"), 1);
    ASSERT_TRUE(folders->addItemToFolder("i1", "f", 200));
    EXPECT_EQ(queryInt(*vault, "SELECT ID FROM folder_items"), id);
    EXPECT_EQ(queryInt(*vault, "SELECT updated_at FROM folder_items"), 200);
    EXPECT_FALSE(folders->removeItemsFromFolder({"nobody"}, "f"));
    EXPECT_EQ(folders->lastError, "folder or item uuid does not exist in database.");
    EXPECT_TRUE(folders->removeItemFromAllFolders("nobody"));
}

TEST_F(FolderManagerTest, AddingManyItemsIsAllOrNothing) {
    ASSERT_TRUE(folders->addItemToFolder("i1", "f"));
    ASSERT_TRUE(folders->removeItemsFromFolder({"i1"}, "f"));
    ASSERT_TRUE(folders->addItemsToFolder({"i1", "i2", "i3"}, "f", 300));
    EXPECT_EQ(queryInt(*vault, "SELECT count(*) FROM folder_items WHERE deleted=0 AND updated_at=300"), 3);

    // A trigger that refuses one link makes the whole call fail and store nothing.
    ASSERT_TRUE(exec(*vault,
                     "CREATE TRIGGER refuse BEFORE INSERT ON folder_items WHEN NEW.item_uuid='bad' BEGIN "
                     "SELECT RAISE(ABORT, 'refused'); END"));
    EXPECT_FALSE(folders->addItemsToFolder({"i4", "bad", "i5"}, "g"));
    EXPECT_EQ(queryInt(*vault, "SELECT count(*) FROM folder_items WHERE folder_uuid='g'"), 0);
    EXPECT_FALSE(folders->lastError.empty());
}

TEST_F(FolderManagerTest, ChildItemsSkipTrashedAndArchived) {
    addItemRow(*vault, "live");
    addItemRow(*vault, "trashed", 1);
    addItemRow(*vault, "archived", 0, 1);
    ASSERT_TRUE(folders->addItemsToFolder({"live", "trashed", "archived", "ghost"}, "f"));
    EXPECT_EQ(folders->getChildItemUUIDs("f"), std::vector<std::string>{"live"});
    EXPECT_EQ(folders->getChildItemCount("f"), 2);
    EXPECT_EQ(folders->getChildItemCount(""), -1);
    EXPECT_TRUE(folders->remove_invalid_items());
    EXPECT_EQ(queryInt(*vault, "SELECT deleted FROM folder_items WHERE item_uuid='ghost'"), 1);
    EXPECT_EQ(queryInt(*vault, "SELECT count(*) FROM folder_items WHERE deleted=0"), 3);
}

TEST_F(FolderManagerTest, PrefixSearchUsesLike) {
    addFolder("1", "Work", "");
    addFolder("2", "WORK", "");
    addFolder("3", "Network", "");
    EXPECT_EQ(folders->getFoldersHavingPrefix("wo").size(), 2u);
    EXPECT_EQ(folders->getFoldersHavingPrefix("w_rk").size(), 2u);
}
