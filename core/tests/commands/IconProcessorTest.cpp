#include "EntityTestSupport.h"

#include "security/Base64.h"
#include "vault/IconManager.h"

using namespace Ovelin;
using EntityTest::EntityFixture;

namespace {

const std::string kIcon = "0b7c3a52-9f1e-4c6e-8d2a-3b4c5d6e7f80";
const std::string kOtherIcon = "1c8d4b63-0a2f-4d7f-9e3b-4c5d6e7f8091";

class IconTest : public EntityFixture {
protected:
    std::string imageFile(std::size_t size, char fill = 'P') {
        const std::string path = file("image-" + std::to_string(size) + ".png");
        writeFile(path, std::string(size, fill));
        return path;
    }
    nlohmann::json save(const std::string& vault, const std::string& uuid, const std::string& path, int type = 0) {
        return run("icon", "save_icon",
                   {{"vault_uuid", vault}, {"team_id", "local"}, {"icon_uuid", uuid}, {"path", path}, {"type", type}});
    }
    std::string tempFile(const std::string& uuid) const { return rootText() + "tmp/" + uuid + ".png"; }
};

TEST_F(IconTest, SavingChecksFileTypeAndSize) {
    auto vault = createVault("primary");
    const nlohmann::json local = {{"vault_uuid", "primary"}, {"team_id", "local"}};

    EXPECT_EQ(save("primary", kIcon, imageFile(99999)), nlohmann::json({{"success", true}}));
    EXPECT_NE(vault->getDirtyMask() & 64u, 0u);
    ASSERT_FALSE(log.syncs.empty());
    EXPECT_EQ(log.syncs.back(), std::make_tuple(std::string("primary"), std::string("local"), 5));

    EXPECT_EQ(save("primary", kOtherIcon, imageFile(100000)),
              nlohmann::json({{"success", false}, {"error", "Icon data size is greater than expected. 100000"}, {"error_code", -987}}));
    nlohmann::json noType = local;
    noType.update({{"icon_uuid", kOtherIcon}, {"path", imageFile(10)}});
    EXPECT_EQ(run("icon", "save_icon", noType)["error"], "Icon type missing in data");
    EXPECT_EQ(save("primary", kOtherIcon, file("missing.png"), -1)["error"], "File not found on path.");
    EXPECT_EQ(save("primary", "../../escape", imageFile(10))["error"], "Icon uuid is not a valid uuid.");
    EXPECT_EQ(vault->iconManager()->getIconDataForUUID(kOtherIcon), nullptr);

    nlohmann::json allTeams = {{"team_id", "all-teams"}, {"vault_uuid", "all"}};
    for (const char* action : {"get_all_custom_icons", "save_icon", "delete_icon", "whatever"})
        EXPECT_EQ(run("icon", action, allTeams)["error"],
                  "Icon command can't be processed for all teams, please specify specific teamID")
            << action;
    EXPECT_EQ(run("icon", "nope", local)["error"], "Unknown Value:'nope' for key -Action-.");
    EXPECT_EQ(run("icon", "save_icon", {{"vault_uuid", "primary"}, {"team_id", "local"}, {"icon_uuid", kIcon},
                                        {"path", imageFile(5)}, {"type", "item"}})["error_code"], -990);
}

TEST_F(IconTest, ListingMergesVaultsAndReadingFindsTheImage) {
    createVault("primary");
    createVault("5d9e5c74-1b30-4e80-8f4c-5d6e7f8091a2");
    ASSERT_TRUE(save("primary", kIcon, imageFile(50, 'A'))["success"]);
    ASSERT_TRUE(save("5d9e5c74-1b30-4e80-8f4c-5d6e7f8091a2", kIcon, imageFile(60, 'B'))["success"]);
    ASSERT_TRUE(save("primary", kOtherIcon, imageFile(70, 'C'))["success"]);

    const auto listed = run("icon", "get_all_custom_icons", {{"vault_uuid", "all"}, {"team_id", "local"}, {"type", 0}});
    ASSERT_TRUE(listed["success"]) << listed.dump();
    ASSERT_EQ(listed["icons"].size(), 2u);
    for (const auto& entry : listed["icons"]) {
        EXPECT_EQ(entry["team_id"], "local");
        EXPECT_TRUE(std::filesystem::exists(entry["path"].get<std::string>()));
        if (entry["uuid"] == kIcon)
            EXPECT_EQ(entry["vault_uuid"], "primary");
    }
    EXPECT_EQ(run("icon", "get_all_custom_icons", {{"vault_uuid", "all"}, {"team_id", "local"}, {"type", "0"}})["error"],
              "Icon Type is not found or is not a number.");
    EXPECT_EQ(run("icon", "get_all_custom_icons", {{"vault_uuid", "all"}, {"team_id", "nobody"}, {"type", 0}})["icons"],
              nlohmann::json::array());

    const auto found = run("icon", "get_icon", {{"vault_uuid", "primary"}, {"team_id", "local"}, {"icon_uuid", kIcon}});
    ASSERT_TRUE(found["success"]) << found.dump();
    EXPECT_EQ(readFile(found["path"]), std::string(50, 'A'));
    EXPECT_EQ(run("icon", "get_icon", {{"vault_uuid", "primary"}, {"team_id", "local"}, {"icon_uuid", "9f9f9f9f-9f9f-4f9f-8f9f-9f9f9f9f9f9f"}})["error"],
              "Icon not found for given uuid.");
    EXPECT_EQ(run("icon", "get_icon", {{"vault_uuid", "primary"}, {"team_id", "local"}})["error"],
              "Icon uuid is not found or is empty");

    const auto encoded = run("icon", "get_icon_base64", {{"vault_uuid", "primary"}, {"team_id", "local"}, {"icon_uuid", kOtherIcon}});
    EXPECT_EQ(encoded, nlohmann::json({{"success", true}, {"value", Base64::encode(std::string(70, 'C').data(), 70)}}));
    EXPECT_EQ(run("icon", "get_icon_base64", {{"vault_uuid", "primary"}, {"team_id", "local"}, {"icon_uuid", "9f9f9f9f-9f9f-4f9f-8f9f-9f9f9f9f9f9f"}}),
              nlohmann::json({{"success", false}}));
}

TEST_F(IconTest, DeletingRefusesNonUuidsAndResetsEveryWritableVault) {
    auto primary = createVault("primary");
    auto other = createVault("5d9e5c74-1b30-4e80-8f4c-5d6e7f8091a2");
    auto readOnly = createVault("6eaf6d85-2c41-4f91-9a5d-6e7f8091a2b3");
    auto team = createVault("team-primary", "acme");
    ASSERT_TRUE(save("primary", kIcon, imageFile(40))["success"]);
    ASSERT_TRUE(save("6eaf6d85-2c41-4f91-9a5d-6e7f8091a2b3", kIcon, imageFile(40))["success"]);
    readOnly->setReadOnly(true);
    team->setIcon(kIcon, false);
    ASSERT_TRUE(run("icon", "get_icon", {{"vault_uuid", "primary"}, {"team_id", "local"}, {"icon_uuid", kIcon}})["success"]);
    ASSERT_TRUE(std::filesystem::exists(tempFile(kIcon)));

    // A file beside the temporary folder that a crafted uuid would name.
    writeFile(rootText() + "victim.png", "keep me");
    EXPECT_EQ(run("icon", "delete_icon", {{"team_id", "local"}, {"icon_uuid", "../victim"}})["error"],
              "Icon uuid is not a valid uuid.");
    EXPECT_TRUE(std::filesystem::exists(rootText() + "victim.png"));
    EXPECT_EQ(run("icon", "delete_icon", {{"team_id", "local"}})["error"], "Icon uuid is not found or is empty.");
    EXPECT_EQ(run("icon", "delete_icon", {{"icon_uuid", kIcon}})["error"], "Empty team ID for deleting icon");
    EXPECT_TRUE(std::filesystem::exists(tempFile(kIcon)));

    other->setDirty(1, false);
    readOnly->setDirty(1, false);
    EXPECT_EQ(run("icon", "delete_icon", {{"team_id", "local"}, {"icon_uuid", kIcon}}), nlohmann::json({{"success", true}}));
    EXPECT_FALSE(std::filesystem::exists(tempFile(kIcon)));
    EXPECT_EQ(primary->iconManager()->getIconDataForUUID(kIcon), nullptr);
    EXPECT_NE(other->getDirtyMask() & 64u, 0u); // marked although it never held the icon
    EXPECT_EQ(readOnly->getDirtyMask() & 64u, 0u);
    EXPECT_NE(readOnly->iconManager()->getIconDataForUUID(kIcon), nullptr);

    EXPECT_EQ(team->getIcon(), "vault/v3");
    const auto reloads = recorder.named("reload");
    ASSERT_EQ(reloads.size(), 1u);
    EXPECT_EQ(reloads[0].type, "vault");
    EXPECT_EQ(reloads[0].vaultUuid, "team-primary");
    EXPECT_EQ(reloads[0].teamId, "acme");
}

TEST_F(IconTest, Base64IconsAreWrittenOnlyUnderACanonicalUuidAndFailuresAreReported) {
    const std::string encoded = Base64::encode("PNGDATA", 7);
    const auto made = run("icon", "create_icon_base64", {{"base_64", encoded}, {"icon_uuid", kIcon}});
    ASSERT_TRUE(made.value("success", false)) << made.dump();
    EXPECT_EQ(made["path"], tempFile(kIcon));
    EXPECT_EQ(readFile(tempFile(kIcon)), "PNGDATA");

    EXPECT_EQ(run("icon", "create_icon_base64", {{"base_64", encoded}, {"icon_uuid", "../../evil"}})["error"],
              "Icon uuid is not a valid uuid.");
    EXPECT_FALSE(std::filesystem::exists(rootText() + "evil.png"));

    // A folder in the way of the image file: the write fails and says so.
    std::filesystem::create_directories(tempFile(kOtherIcon));
    EXPECT_EQ(run("icon", "create_icon_base64", {{"base_64", encoded}, {"icon_uuid", kOtherIcon}}),
              nlohmann::json({{"success", false}, {"error", "Unable to write the icon file."}, {"error_code", 0}}));
}

TEST_F(IconTest, CopyingMovesTheImageBetweenVaultsOfTeams) {
    createVault("primary");
    auto target = createVault("team-primary", "acme");
    ASSERT_TRUE(save("primary", kIcon, imageFile(33, 'Z'))["success"]);
    const nlohmann::json request = {{"vault_uuid", "primary"},        {"team_id", "local"},
                                    {"uuid", kIcon},                  {"src_vault_uuid", "primary"},
                                    {"src_team_id", "local"},         {"target_vault_uuid", "team-primary"},
                                    {"target_team_id", "acme"}};
    EXPECT_EQ(run("icon", "copy_icon_vault", request), nlohmann::json({{"success", true}}));
    const auto copied = target->iconManager()->getIconDataForUUID(kIcon);
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->toString(), std::string(33, 'Z'));
    EXPECT_NE(target->getDirtyMask() & 64u, 0u);

    nlohmann::json badSource = request;
    badSource["src_vault_uuid"] = "nowhere";
    EXPECT_EQ(run("icon", "copy_icon_vault", badSource)["error"], "Source vault not found");
    nlohmann::json missing = request;
    missing["uuid"] = kOtherIcon;
    EXPECT_EQ(run("icon", "copy_icon_vault", missing)["error"], "Source icon data not found to copy");
    missing["uuid"] = "";
    EXPECT_EQ(run("icon", "copy_icon_vault", missing)["error"], "Empty Icon or vault UUID");
}

TEST_F(IconTest, FaviconRequestsGoToTheControllerWhenEnabled) {
    const nlohmann::json request = {{"vault_uuid", "primary"}, {"team_id", "local"}, {"domain", "example.com"}};
    EXPECT_EQ(run("icon", "get_fav_url_for_domain", request)["error"], "Favicon disabled");

    auto hooks = EntityServices::hooks();
    hooks.isFaviconEnabled = [] { return true; };
    hooks.getOrFetchFavUrl = [](const std::string& domain, nlohmann::json& copy, bool replace) {
        copy["seen_replace"] = replace;
        return "https://" + domain + "/favicon.ico";
    };
    std::vector<int> refreshes;
    hooks.updateAllFavUrls = [&](int reason, const nlohmann::json&) { refreshes.push_back(reason); };
    EntityServices::install(hooks);

    nlohmann::json expected = request;
    expected.update({{"fav_url", "https://example.com/favicon.ico"}, {"seen_replace", false}, {"success", true}});
    EXPECT_EQ(run("icon", "get_fav_url_for_domain", request), expected);
    EXPECT_EQ(run("icon", "retry_all_favicons", request), nlohmann::json({{"success", true}}));
    EXPECT_EQ(refreshes, std::vector<int>{7});
}

} // namespace
