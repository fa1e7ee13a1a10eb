#include "EntityTestSupport.h"

#include "security/Base64.h"
#include "vault/AttachmentManager.h"

using namespace Ovelin;
using EntityTest::EntityFixture;

namespace {

const std::string kItem = "2a7e9b40-3c51-4a62-8b73-9c0d1e2f3a4b";
const std::string kOtherItem = "3b8fac51-4d62-4b73-9c84-ad1e2f3a4b5c";

std::string uuidFor(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "%08x-1111-4222-8333-444455556666", n);
    return text;
}

class AttachmentTest : public EntityFixture {
protected:
    void SetUp() override {
        EntityFixture::SetUp();
        vault = createVault("primary");
        addItem(*vault, kItem);
        addItem(*vault, kOtherItem);
    }

    std::string content(std::size_t size, char seed) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(seed + i % 23);
        return bytes;
    }
    nlohmann::json element(const std::string& uuid, const std::string& name, const std::string& path,
                           const std::string& item = kItem) {
        return {{"uuid", uuid},        {"item_uuid", item}, {"name", name}, {"mime", "application/octet-stream"},
                {"updated_at", 1000}, {"orde", 0},         {"size", 1},   {"path", path}};
    }
    nlohmann::json addRaw(const nlohmann::json& attachments) {
        return run("attachment", "add_attachment",
                   {{"vault_uuid", "primary"}, {"team_id", "local"}, {"attachments", attachments}});
    }
    nlohmann::json add(const std::vector<nlohmann::json>& elements) { return addRaw(nlohmann::json(elements)); }
    std::string stage(const std::string& name, const std::string& bytes) {
        const std::string path = file(name);
        writeFile(path, bytes);
        return path;
    }
    nlohmann::json listFor(const std::string& item) {
        return run("attachment", "get_for_item", {{"uuid", item}, {"vault_uuid", "primary"}, {"team_id", "local"}});
    }
    std::string fetch(const std::string& uuid) {
        const auto reply = run("attachment", "fetch_attachment", {{"uuid", uuid}, {"vault_uuid", "primary"}, {"team_id", "local"}});
        EXPECT_TRUE(reply.value("success", false)) << reply.dump();
        return reply.value("data", "");
    }

    std::shared_ptr<Vault> vault;
};

TEST_F(AttachmentTest, InlineAndExternalAttachmentsRoundTripAcrossTheRowLimit) {
    const struct {
        std::size_t size;
        bool external;
    } sizes[] = {{1, false}, {1024, false}, {1025, true}, {70000, true}};
    int n = 0;
    for (const auto& c : sizes) {
        const std::string uuid = uuidFor(++n);
        const std::string bytes = content(c.size, static_cast<char>('a' + n));
        EXPECT_EQ(add({element(uuid, "file" + std::to_string(n) + ".bin", stage("in.bin", bytes))}),
                  nlohmann::json({{"success", true}}))
            << c.size;
        EXPECT_EQ(fetch(uuid), Base64::encode(bytes.data(), bytes.size())) << c.size;
        EXPECT_EQ(std::filesystem::exists(vault->attachmentManager()->externalFilePath(uuid)), c.external) << c.size;

        const std::string out = file("out-" + std::to_string(n));
        const auto written = run("attachment", "get_data",
                                 {{"uuid", uuid}, {"path", out}, {"vault_uuid", "primary"}, {"team_id", "local"}});
        EXPECT_EQ(written, nlohmann::json({{"success", true}, {"path", out}})) << c.size;
        EXPECT_EQ(readFile(out), bytes) << c.size;
    }

    const auto listed = listFor(kItem);
    ASSERT_EQ(listed["attachments"].size(), 4u);
    for (const auto& entry : listed["attachments"]) {
        EXPECT_EQ(entry["exists"], true);
        EXPECT_EQ(entry["vault_uuid"], "primary");
        EXPECT_EQ(entry["item_uuid"], kItem);
    }
    EXPECT_EQ(listFor(kOtherItem), nlohmann::json({{"attachments", nlohmann::json::array()}, {"success", true}}));

    EXPECT_NE(vault->getDirtyMask() & 32u, 0u);
    EXPECT_GT(queryInt(*vault, "SELECT updated_at FROM item WHERE uuid='" + kItem + "'"), 100);
    EXPECT_EQ(recorder.named("item_attachment_changed").size(), 4u);
    EXPECT_TRUE(log.has("item-event:attachment_added:local {\"attachment_uuid\":[\"" + uuidFor(1) +
                        "\"],\"attachments_count\":1,\"item_uuid\":\"" + kItem + "\",\"vault_uuid\":\"primary\"}"));
}

TEST_F(AttachmentTest, AddingRefusesBadListsFilesAndSizes) {
    const nlohmann::json malformed = {{"success", false}, {"error", "Attachments list is missing/malformed."}, {"error_code", 0}};
    EXPECT_EQ(addRaw(nlohmann::json::array()), malformed);
    EXPECT_EQ(addRaw(nlohmann::json::object()), malformed);

    const std::string limit = stage("limit.bin", std::string(5242880, 'L'));
    EXPECT_EQ(add({element(uuidFor(1), "limit.bin", limit)}), nlohmann::json({{"success", true}}));
    const std::string over = stage("over.bin", std::string(5242881, 'O'));
    EXPECT_EQ(add({element(uuidFor(2), "over.bin", over)})["error"], "Attachment is very large.");
    const std::string empty = stage("empty.bin", "");
    EXPECT_EQ(add({element(uuidFor(3), "empty.bin", empty)})["error"], "File on the Path " + empty + " could not be read.");
    EXPECT_EQ(add({element(uuidFor(4), "x", "")})["error"], "Path not found/empty in Attachment data.");
    nlohmann::json noName = element(uuidFor(5), "x", limit);
    noName.erase("name");
    EXPECT_EQ(add({noName})["error"].get<std::string>().rfind("Attachment data malformed. Error: ", 0), 0u);
    EXPECT_EQ(listFor(kItem)["attachments"].size(), 1u);

    // The first of two is kept when the second's file is missing; the command
    // then stops before the item time and the audit event.
    log.calls.clear();
    const auto partial = add({element(uuidFor(6), "a.txt", stage("a.txt", "alpha")),
                              element(uuidFor(7), "b.txt", file("missing.txt"))});
    EXPECT_EQ(partial["error"], "File on the Path " + file("missing.txt") + " could not be read.");
    EXPECT_EQ(listFor(kItem)["attachments"].size(), 2u);
    EXPECT_EQ(recorder.named("item_attachment_changed").size(), 2u);
    EXPECT_FALSE(log.has("item-event:attachment_added:local {\"attachment_uuid\":[\"" + uuidFor(6) +
                         "\"],\"attachments_count\":1,\"item_uuid\":\"" + kItem + "\",\"vault_uuid\":\"primary\"}"));

    EXPECT_EQ(run("attachment", "add_attachment", {{"attachments", nlohmann::json::array({element(uuidFor(8), "c", limit)})}})["error"],
              "Vault not found for given uuid.");
    EXPECT_EQ(run("attachment", "update_attachment", {{"attachments", nlohmann::json::array({element(uuidFor(8), "c", limit)})}})["error_code"], -990);
    EXPECT_EQ(run("attachment", "zap", nlohmann::json::object())["error"],
              "AttachmentManager: Unknown action:'zap' for type 'Attachment'.");
}

TEST_F(AttachmentTest, RenameUpdateAndDeleteChangeOnlyWhatTheyName) {
    const std::string big = uuidFor(1);
    ASSERT_TRUE(add({element(big, "big.bin", stage("big.bin", content(4000, 'k')))})["success"]);
    const std::string external = vault->attachmentManager()->externalFilePath(big);
    ASSERT_TRUE(std::filesystem::exists(external));

    const nlohmann::json base = {{"vault_uuid", "primary"}, {"team_id", "local"}};
    const struct {
        nlohmann::json data;
        const char* error;
    } renameChecks[] = {
        {{{"uuid", big}, {"vault_uuid", "primary"}, {"team_id", "local"}}, "Title is not found/empty"},
        {{{"name", "n"}, {"vault_uuid", "primary"}, {"team_id", "local"}}, "Attachments list is missing/empty"},
        {{{"name", "n"}, {"uuid", big}, {"team_id", "local"}}, "Vault UUID not found/empty"},
        {{{"name", "n"}, {"uuid", big}, {"vault_uuid", "primary"}}, "TeamID list is missing/empty"},
        {{{"name", "n"}, {"uuid", big}, {"vault_uuid", "nowhere"}, {"team_id", "local"}}, "Vault not found for given uuid."},
    };
    for (const auto& c : renameChecks)
        EXPECT_EQ(run("attachment", "rename_attachment", c.data)["error"], c.error);

    log.syncs.clear();
    EXPECT_EQ(run("attachment", "rename_attachment", {{"name", "renamed.bin"}, {"uuid", big}, {"vault_uuid", "primary"}, {"team_id", "local"}}),
              nlohmann::json({{"success", true}}));
    EXPECT_EQ(listFor(kItem)["attachments"][0]["name"], "renamed.bin");
    EXPECT_EQ(log.syncs, (std::vector<std::tuple<std::string, std::string, int>>{{"primary", "local", 5}}));

    nlohmann::json changed = element(big, "final.bin", "");
    changed["orde"] = 3;
    EXPECT_EQ(run("attachment", "update_attachment", {{"vault_uuid", "primary"}, {"team_id", "local"}, {"attachments", nlohmann::json::array({changed})}}),
              nlohmann::json({{"success", true}}));
    const auto listed = listFor(kItem)["attachments"][0];
    EXPECT_EQ(listed["name"], "final.bin");
    EXPECT_EQ(listed["orde"], 3);
    EXPECT_EQ(fetch(big), Base64::encode(content(4000, 'k').data(), 4000)); // data untouched

    EXPECT_EQ(run("attachment", "delete_attachment", {{"vault_uuid", "primary"}, {"team_id", "local"}})["error"],
              "Empty Attachment UUID found in data.");
    EXPECT_EQ(run("attachment", "delete_attachment", {{"uuid", big}, {"vault_uuid", "gone"}, {"team_id", "local"}})["error"],
              "Vault not found/open for UUID : gone");
    EXPECT_EQ(run("attachment", "delete_attachment", {{"uuid", big}, {"item_uuid", kItem}, {"vault_uuid", "primary"}, {"team_id", "local"}}),
              nlohmann::json({{"success", true}}));
    EXPECT_FALSE(std::filesystem::exists(external));
    EXPECT_TRUE(listFor(kItem)["attachments"].empty());
    EXPECT_EQ(run("attachment", "fetch_attachment", {{"uuid", big}, {"vault_uuid", "primary"}, {"team_id", "local"}})["error"],
              "Unable to get attachment data");
}

TEST_F(AttachmentTest, MissingExternalDataIsReportedAndMarksTheTable) {
    const std::string uuid = uuidFor(9);
    ASSERT_TRUE(add({element(uuid, "lost.bin", stage("lost.bin", content(3000, 'q')))})["success"]);
    std::filesystem::remove(vault->attachmentManager()->externalFilePath(uuid));
    EXPECT_EQ(listFor(kItem)["attachments"][0]["exists"], false);

    vault->setDirty(1, false);
    const std::string out = file("lost-out.bin");
    EXPECT_EQ(run("attachment", "get_data", {{"uuid", uuid}, {"path", out}, {"vault_uuid", "primary"}, {"team_id", "local"}}),
              nlohmann::json({{"success", false},
                              {"error", "Error in getting attachemt data."},
                              {"error_code", -996},
                              {"path", out}}));
    EXPECT_NE(vault->getDirtyMask() & 32u, 0u);
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(AttachmentTest, ExportWritesOneFolderPerItemAndNeverLeavesTheChosenFolder) {
    ASSERT_TRUE(add({element(uuidFor(1), "note.txt", stage("1", "first")), element(uuidFor(2), "note.txt", stage("2", "second"))})["success"]);
    ASSERT_TRUE(add({element(uuidFor(3), "../../escape.txt", stage("3", "third"), kOtherItem)})["success"]);

    const std::string target = file("export");
    std::filesystem::create_directories(target);
    log.calls.clear();
    const auto reply = run("attachment", "export_attachment",
                           {{"path", target},
                            {"item_meta_list",
                             {{{"uuid", kItem}, {"vault_uuid", "primary"}, {"title", "A"}, {"team_id", "local"}},
                              {{"uuid", kOtherItem}, {"vault_uuid", "primary"}, {"title", "../../../Outside"}, {"team_id", "local"}}}}});
    EXPECT_EQ(reply, nlohmann::json({{"success", true}}));
    EXPECT_EQ(readFile(target + "/A/note.txt"), "first");
    EXPECT_EQ(readFile(target + "/A/note(1).txt"), "second");
    EXPECT_EQ(readFile(target + "/Outside/escape.txt"), "third");
    // Nothing was written beside or above the chosen folder.
    for (const auto& entry : std::filesystem::directory_iterator(root))
        EXPECT_TRUE(entry.path().filename() == "export" || entry.path().filename() == "Vaults" ||
                    entry.path().filename() == "tmp" || entry.path().filename() == "assets" ||
                    entry.path().filename().string().size() <= 2 || entry.path().extension() == ".ovelinkey")
            << entry.path();
    EXPECT_FALSE(std::filesystem::exists(root.parent_path() / "Outside"));
    EXPECT_FALSE(std::filesystem::exists(root / "escape.txt"));

    log.calls.clear();
    EXPECT_EQ(run("attachment", "export_attachment", {{"path", target}, {"item_meta_list", nlohmann::json::array()}}),
              nlohmann::json({{"success", true}}));
    EXPECT_TRUE(log.has(R"(item-event:attachment_exported: {"attachment_uuid":[],"attachments_count":0,"item_uuid":[]})"));
    EXPECT_EQ(run("attachment", "export_attachment",
                  {{"path", target},
                   {"item_meta_list", {{{"uuid", kItem}, {"vault_uuid", "elsewhere"}, {"title", "B"}, {"team_id", "local"}}}}}),
              nlohmann::json({{"success", false}}));
}

} // namespace
