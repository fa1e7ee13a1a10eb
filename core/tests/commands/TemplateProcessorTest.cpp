#include "EntityTestSupport.h"

#include "utils/StringUtils.h"
#include "vault/StandardTemplates.h"

using namespace Ovelin;
using EntityTest::EntityFixture;
using json = nlohmann::json;

namespace {

const char* const kStandardTemplates = R"([
  {"uid":"login","name":"Login","icon":{"font-id":1001},"items":[
    {"uid":"login.default","name":"Login","icon":{"id":3},"fields":[
      {"uid":"11","label":"Username","type":"username"},
      {"uid":"12","label":"Password","type":"password","sensitive":true}]}]},
  {"uid":"note","name":"Note","icon":{"font-id":1002},"items":[
    {"uid":"note.default","name":"Note","icon":{"id":4}}]},
  {"uid":"misc","name":"Miscellaneous","icon":{"font-id":1003},"items":[
    {"uid":"misc.a","name":"A","icon":{"id":5}},{"uid":"misc.b","name":"B","icon":{"id":6}}]}
])";

const char* const kLoginTemplates = R"({"login":[{"title":"Bank One","icon":"bank/one"},
                                                  {"title":"Mail","icon":"web/mail"}]})";

const std::string kSecond = "5c9e0b1d-2f3a-4b5c-8d6e-7f8091a2b3c4";
const std::string kMissing = "6d0f1c2e-3a4b-4c5d-8e6f-8091a2b3c4d5";

json templateJson(const std::string& uuid, const std::string& title, const std::string& category) {
    return {{"title", title},
            {"uuid", uuid},
            {"icon", {{"type", 1}, {"image", {{"file", "misc/star"}}}}},
            {"cateogry_uuid", category},
            {"field_json", json::array({{{"label", "PIN"},
                                         {"type", "password"},
                                         {"uid", 1},
                                         {"orde", 1},
                                         {"sensitive", 1},
                                         {"deleted", 0},
                                         {"updated_at", 10}}})}};
}

json inVault(json data, const std::string& vaultUuid) {
    data["vault_uuid"] = vaultUuid;
    return data;
}

std::vector<std::string> uuidsOf(const json& list) {
    std::vector<std::string> out;
    for (const auto& entry : list)
        out.push_back(entry.at("uuid").get<std::string>());
    return out;
}

class TemplateCommandsTest : public EntityFixture {
protected:
    void SetUp() override {
        EntityFixture::SetUp();
        writeFile(file("templates.json"), kStandardTemplates);
        writeFile(file("logins.json"), kLoginTemplates);
        ASSERT_TRUE(StandardTemplates::instance().load(file("templates.json")));
        primary = createVault("primary");
        second = createVault(kSecond);
        ASSERT_TRUE(primary && second);
    }

    json addCategory(const std::string& vaultUuid, const std::string& uuid, const std::string& title,
                     const std::string& icon) {
        return run("template", "add_category",
                   {{"vault_uuid", vaultUuid},
                    {"team_id", "local"},
                    {"uuid", uuid},
                    {"title", title},
                    {"icon", icon}});
    }
    json categories(const json& hidden = json::array()) {
        return run("template", "get_categories",
                   {{"vault_uuid", "all"}, {"team_id", "local"}, {"hidden_categories", hidden}});
    }
    std::string categoryOf(Vault& vault, const std::string& item) {
        std::string category;
        vault.executeRead([&](sqlite3* db) {
            sqlite3_stmt* statement = nullptr;
            const std::string sql = "select category from item where uuid='" + item + "'";
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW)
                category = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            sqlite3_finalize(statement);
        });
        return category;
    }

    std::shared_ptr<Vault> primary;
    std::shared_ptr<Vault> second;
};

TEST_F(TemplateCommandsTest, AddCategoryStoresNotifiesAndRefusesTakenTitles) {
    const json reply = addCategory("primary", "cat-bank", "Bank", "5");
    EXPECT_EQ(reply, json({{"success", true}}));
    ASSERT_EQ(recorder.named("category_added").size(), 1u);
    const auto notice = recorder.named("category_added")[0];
    EXPECT_EQ(notice.type, "category");
    EXPECT_EQ(json::parse(notice.data).at("title"), "Bank");
    EXPECT_EQ(notice.vaultUuid, "primary");
    EXPECT_TRUE(log.has("usage-now:custom_category_added {}"));
    ASSERT_EQ(log.syncs.size(), 1u);
    EXPECT_EQ(std::get<2>(log.syncs[0]), 5);
    EXPECT_EQ(queryInt(*primary, "select count(*) from category where uuid='cat-bank' and deleted=0"), 1);

    // A standard title in another letter case and a custom title of the same vault are both taken.
    for (const auto& title : {"LOGIN", "Bank"}) {
        const json taken = addCategory("primary", "cat-other", title, "6");
        EXPECT_EQ(taken, json({{"error", ""}, {"error_code", -999}, {"success", false}})) << title;
    }
    EXPECT_EQ(addCategory(kMissing, "cat-x", "X", "1"),
              json({{"error", "Vault not found"}, {"error_code", -972}, {"success", false}}));
    const json nullTitle =
        run("template", "add_category", {{"vault_uuid", "primary"}, {"uuid", "u"}, {"icon", "1"}});
    EXPECT_EQ(nullTitle.value("error", ""), "Either title, icon, uuid is null.");
    const json numberIcon = run("template", "add_category",
                                {{"vault_uuid", "primary"}, {"uuid", "u"}, {"icon", 1}, {"title", "T"}});
    EXPECT_EQ(numberIcon.value("error", ""), "Either title, icon, uuid is not a string.");
    EXPECT_EQ(recorder.named("category_added").size(), 1u);
}

TEST_F(TemplateCommandsTest, CategoryListMergesEqualTitlesAndHonoursHiddenUuids) {
    ASSERT_TRUE(addCategory("primary", "u1", "Bank", "5")["success"].get<bool>());
    ASSERT_TRUE(addCategory(kSecond, "u2", "bank", "7")["success"].get<bool>());
    ASSERT_TRUE(addCategory(kSecond, "u3", "Travel", "9")["success"].get<bool>());
    addItem(*primary, "item-a", "uncategorized");
    addItem(*second, "item-b", "uncategorized");
    addItem(*second, "item-c", "uncategorized", 1);

    json reply = categories();
    ASSERT_TRUE(reply.value("success", false)) << reply.dump();
    EXPECT_EQ(uuidsOf(reply["categories"]), (std::vector<std::string>{"login", "note", "misc"}));
    EXPECT_EQ(reply["uncategorize"],
              json({{"uuid", "uncategorized"}, {"icon", "1041"}, {"uncategorized", 2}}));
    json bank;
    for (const auto& entry : reply["categories-custom"])
        if (StringUtils::equalsIgnoreCase(entry["title"].get<std::string>(), "bank"))
            bank = entry;
    ASSERT_FALSE(bank.is_null()) << reply.dump();
    EXPECT_EQ(bank["title"], "Bank");
    EXPECT_EQ(bank["icon"], "5");
    EXPECT_EQ(bank["uuid"], "u1,u2");
    EXPECT_EQ(bank["vault_uuid"], "primary," + kSecond);
    EXPECT_EQ(bank["team_id"], "local,local");
    EXPECT_EQ(reply["categories-custom"].size(), 2u);

    // Hidden texts are comma lists; a hidden member leaves its group before the merge.
    reply = categories(json::array({"note,,u2", "u3"}));
    EXPECT_EQ(uuidsOf(reply["categories"]), (std::vector<std::string>{"login", "misc"}));
    ASSERT_EQ(reply["categories-custom"].size(), 1u);
    EXPECT_EQ(reply["categories-custom"][0]["uuid"], "u1");

    // A locked vault adds neither categories nor uncategorized items.
    second->close();
    reply = categories();
    EXPECT_EQ(reply["categories-custom"].size(), 1u);
    EXPECT_EQ(reply["uncategorize"]["uncategorized"], 1);

    const json standard = run("template", "get_standard_categories", {{"hidden_categories", {"login"}}});
    EXPECT_EQ(uuidsOf(standard["categories"]), (std::vector<std::string>{"note", "misc"}));
    for (const char* action : {"get_categories", "get_standard_categories"}) {
        const json missing = run("template", action, {{"hidden_categories", "login"}});
        EXPECT_EQ(missing, json({{"error", "Hidden Categories UUID List not found or is not a array."},
                                 {"error_code", 0},
                                 {"success", false}}))
            << action;
    }
}

TEST_F(TemplateCommandsTest, UpdateCategoryRenamesEveryCopyAndReportsFailedPositions) {
    ASSERT_TRUE(addCategory("primary", "u1", "Bank", "5")["success"].get<bool>());
    ASSERT_TRUE(addCategory(kSecond, "u2", "bank", "7")["success"].get<bool>());
    log.syncs.clear();

    json reply = run("template", "update_category",
                     {{"uuid", "u1,u2"},
                      {"vault_uuid", "primary," + kSecond},
                      {"team_id", "local,local"},
                      {"title", "Money"}});
    EXPECT_EQ(reply, json({{"success", true}}));
    EXPECT_EQ(recorder.named("category_changed").size(), 2u);
    EXPECT_EQ(log.syncs.size(), 2u);
    EXPECT_EQ(queryInt(*primary, "select count(*) from category where title='Money'"), 1);
    EXPECT_EQ(queryInt(*second, "select count(*) from category where title='Money'"), 1);

    // Letter case alone is no change: the stored title keeps its case.
    reply = run("template", "update_category",
                {{"uuid", "u1"}, {"vault_uuid", "primary"}, {"team_id", "local"}, {"title", "MONEY"}});
    EXPECT_EQ(reply, json({{"error", "Category attributes are same."}, {"success", false}}));
    EXPECT_EQ(queryInt(*primary, "select count(*) from category where title='Money'"), 1);

    reply = run("template", "update_category",
                {{"uuid", "u1"}, {"vault_uuid", "primary"}, {"team_id", "local"}, {"title", "Note"}});
    EXPECT_EQ(reply, json({{"error", ""}, {"error_code", -999}, {"success", false}}));

    // A position whose vault is gone is a failure, not a silent skip.
    recorder.notices.clear();
    reply = run("template", "update_category",
                {{"uuid", "u1,u9"},
                 {"vault_uuid", "primary," + kMissing},
                 {"team_id", "local,local"},
                 {"icon", "8"}});
    EXPECT_FALSE(reply.value("success", true)) << reply.dump();
    EXPECT_EQ(reply.value("error", ""), "Vault not found or is not open.");
    EXPECT_EQ(recorder.named("category_changed").size(), 1u);

    reply = run("template", "update_category",
                {{"uuid", "nothing"}, {"vault_uuid", "primary"}, {"team_id", "local"}, {"title", "Z"}});
    EXPECT_EQ(reply, json({{"error", "Category not found for UUID."}, {"success", false}}));
    EXPECT_EQ(run("template", "update_category", {{"vault_uuid", "primary"}})["error"],
              "uuid not found or is not a string");
    EXPECT_EQ(run("template", "update_category", {{"uuid", "u1"}})["error"],
              "vault_uuid not found or is not a string");
}

TEST_F(TemplateCommandsTest, DeleteCategoryMovesItemsOnlyAfterTheDeleteSucceeded) {
    ASSERT_TRUE(addCategory("primary", "u1", "Bank", "5")["success"].get<bool>());
    ASSERT_TRUE(run("template", "add_template", inVault(templateJson("tmpl-1", "Card", "u1"), "primary"))
                    .value("success", false));
    addItem(*primary, "active", "u1");
    addItem(*primary, "trashed", "u1", 1);
    addItem(*primary, "archived", "u1", 0, 1);
    addItem(*primary, "a-login", "login");

    // "login" is a standard category: the delete is refused and no login moves.
    json reply = run("template", "delete_category",
                     {{"uuid", "login"}, {"vault_uuid", "primary"}, {"team_id", "local"}});
    EXPECT_EQ(reply, json({{"error", "Category uuid does not exist in database."}, {"success", false}}));
    EXPECT_EQ(categoryOf(*primary, "a-login"), "login");
    EXPECT_TRUE(recorder.named("category_deleted").empty());

    reply =
        run("template", "delete_category", {{"uuid", "u1"}, {"vault_uuid", "primary"}, {"team_id", "local"}});
    EXPECT_EQ(reply, json({{"success", true}}));
    EXPECT_EQ(categoryOf(*primary, "active"), "uncategorized");
    EXPECT_EQ(categoryOf(*primary, "trashed"), "u1");
    EXPECT_EQ(categoryOf(*primary, "archived"), "u1");
    EXPECT_EQ(
        queryInt(*primary, "select count(*) from template where uuid='tmpl-1' and cateogry_uuid='misc'"), 1);
    EXPECT_EQ(recorder.named("category_deleted").size(), 1u);

    // Deleting in two vaults where the second is read-only reports the failure.
    ASSERT_TRUE(addCategory(kSecond, "u2", "Travel", "3")["success"].get<bool>());
    ASSERT_TRUE(addCategory("primary", "u3", "Travel", "3")["success"].get<bool>());
    addItem(*second, "travel-item", "u2");
    second->setReadOnly(true);
    reply = run("template", "delete_category",
                {{"uuid", "u3,u2"}, {"vault_uuid", "primary," + kSecond}, {"team_id", "local,local"}});
    EXPECT_EQ(reply, json({{"error", "Vault is read-only."}, {"success", false}}));
    EXPECT_EQ(categoryOf(*second, "travel-item"), "u2");
}

TEST_F(TemplateCommandsTest, TemplatesAreStoredListedAndDeleted) {
    ASSERT_TRUE(addCategory("primary", "u1", "Bank", "5")["success"].get<bool>());
    json add = templateJson("tmpl-1", "Card", "u1");
    add["vault_uuid"] = "primary";
    EXPECT_EQ(run("template", "add_template", add), json({{"success", true}}));
    ASSERT_EQ(recorder.named("template_added").size(), 1u);
    EXPECT_TRUE(log.has("usage-now:custom_template_added {}"));

    // update_template of an unknown uuid stores it too, but as a change without a usage event.
    json update = templateJson("tmpl-2", "Login extra", "login");
    update["vault_uuid"] = "primary";
    EXPECT_EQ(run("template", "update_template", update), json({{"success", true}}));
    EXPECT_EQ(recorder.named("template_changed").size(), 1u);
    EXPECT_EQ(
        std::count_if(log.calls.begin(), log.calls.end(),
                      [](const std::string& c) { return c.rfind("usage-now:custom_template", 0) == 0; }),
        1);

    json all = run("template", "get_all_templates", {{"vault_uuid", "primary"}});
    EXPECT_EQ(uuidsOf(all["templates"]), (std::vector<std::string>{"login.default", "note.default", "misc.a",
                                                                   "misc.b", "tmpl-1", "tmpl-2"}));
    EXPECT_EQ(all["templates"][0]["type"], "standard");
    EXPECT_FALSE(all["templates"][0].contains("field_json"));
    EXPECT_EQ(all["templates"][4]["type"], "custom");
    EXPECT_EQ(all["templates"][4]["vault_uuid"], "primary");
    all = run("template", "get_all_templates", {{"vault_uuid", "primary"}, {"get_login_templates", true}});
    EXPECT_EQ(uuidsOf(all["templates"]),
              (std::vector<std::string>{"login.default", "note.default", "misc.a", "misc.b", "login.Bank One",
                                        "login.Mail", "tmpl-1", "tmpl-2"}));
    EXPECT_EQ(all["templates"][4]["icon"]["image"]["file"], "bank/one");

    const json ofLogin = run("template", "get_templates", {{"uuid", "login"}});
    EXPECT_EQ(uuidsOf(ofLogin["templates"]),
              (std::vector<std::string>{"tmpl-2", "login.default", "login.Bank One", "login.Mail"}));
    EXPECT_EQ(ofLogin["templates"][0]["custom"], 1);
    EXPECT_EQ(run("template", "get_templates", {{"uuid", "no-such"}})["templates"], json::array());

    const json custom = run("template", "get_custom_templates", {{"vault_uuid", "primary"}});
    ASSERT_EQ(custom["templates"].size(), 2u);
    EXPECT_EQ(custom["templates"][0]["category"], json({{"title", "Bank"}, {"uuid", "u1"}, {"icon", "5"}}));
    EXPECT_EQ(custom["templates"][1]["category"]["title"], "Login");
    EXPECT_EQ(custom["templates"][0]["field_json"][0]["label"], "PIN");

    EXPECT_EQ(
        run("template", "get_template", {{"vault_uuid", "primary"}, {"uuid", "tmpl-1"}})["template"]["title"],
        "Card");
    EXPECT_EQ(run("template", "get_template", {{"vault_uuid", "primary"}, {"uuid", "nothing"}}),
              json({{"success", false}}));
    const json login = run("template", "get_template", {{"vault_uuid", "primary"}, {"uuid", "login.Mail"}});
    EXPECT_EQ(login["template"]["uuid"], "login.default");
    EXPECT_EQ(login["template"]["title"], "Mail");
    EXPECT_EQ(login["template"]["icon"]["image"]["file"], "web/mail");
    EXPECT_EQ(login["template"]["field_json"].size(), 2u);

    recorder.notices.clear();
    EXPECT_EQ(run("template", "delete_template", {{"uuid", "nothing"}, {"vault_uuid", "primary"}}),
              json({{"success", false}}));
    EXPECT_TRUE(recorder.named("template_deleted").empty());
    EXPECT_EQ(run("template", "delete_template", {{"uuid", "tmpl-1"}, {"vault_uuid", "primary"}}),
              json({{"success", true}}));
    EXPECT_EQ(recorder.named("template_deleted").size(), 1u);
    EXPECT_EQ(run("template", "get_custom_templates", {{"vault_uuid", "primary"}})["templates"].size(), 1u);
}

TEST_F(TemplateCommandsTest, BlankTemplatesTakeTheCategoryIconAndStoreNothing) {
    ASSERT_TRUE(addCategory("primary", "u1", "Bank", "1041")["success"].get<bool>());
    ASSERT_TRUE(addCategory("primary", "u2", "Odd", "not a number")["success"].get<bool>());
    const json first =
        run("template", "create_blank_template", {{"vault_uuid", "primary"}, {"uuid", "misc"}});
    const json again =
        run("template", "create_blank_template", {{"vault_uuid", "primary"}, {"uuid", "misc"}});
    ASSERT_TRUE(first.value("success", false)) << first.dump();
    EXPECT_NE(first["template"]["uuid"], again["template"]["uuid"]);
    EXPECT_EQ(first["template"]["title"], "");
    EXPECT_EQ(first["template"]["field_json"], json::array());
    EXPECT_EQ(first["template"]["cateogry_uuid"], "misc");
    EXPECT_EQ(
        first["template"]["icon"],
        run("template", "get_template", {{"vault_uuid", "primary"}, {"uuid", "misc.b"}})["template"]["icon"]);

    const json custom = run("template", "create_blank_template",
                            {{"vault_uuid", "primary"}, {"uuid", "u1"}, {"team_id", "local"}});
    EXPECT_EQ(custom["template"]["icon"]["image"]["file"], "misc/login");
    EXPECT_FALSE(run("template", "create_blank_template",
                     {{"vault_uuid", "primary"}, {"uuid", "u2"}, {"team_id", "local"}})
                     .value("success", true));
    EXPECT_EQ(queryInt(*primary, "select count(*) from template"), 0);
}

TEST_F(TemplateCommandsTest, MalformedRequestsGetTheirErrorReplies) {
    struct Case {
        const char* action;
        json data;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"get_all_templates", json::object(), "vault_uuid not found or is not a string in data."},
        {"get_all_templates", {{"vault_uuid", kMissing}}, "Vault not found for given uuid."},
        {"get_custom_templates", {{"team_id", "local"}}, "vault_uuid not found or is not a string in data."},
        {"get_templates", json::object(), "Category UUID not found or is not a string in data."},
        {"get_template", {{"vault_uuid", "primary"}}, "template UUID not found or is not a string in data."},
        {"create_blank_template",
         {{"vault_uuid", "primary"}},
         "Category UUID not found or is not a string in data."},
        {"add_template",
         {{"vault_uuid", "primary"}, {"title", "T"}},
         "Template attirbutes are malformed in data."},
        {"add_template", inVault(templateJson("t", "T", "misc"), kMissing),
         "vault not found or is not opened for given uuid."},
        {"delete_template",
         {{"vault_uuid", "primary"}},
         "Template UUID not found or is not a string in data."},
        {"delete_template",
         {{"uuid", "t"}, {"vault_uuid", kMissing}},
         "Vault not found/open for uuid : " + kMissing},
        {"rename_template", json::object(),
         "Unknown Value:'rename_template' for key -action- for type =Template=."},
    };
    for (const auto& c : cases) {
        const json reply = run("template", c.action, c.data);
        EXPECT_EQ(reply, json({{"error", c.error}, {"error_code", 0}, {"success", false}}))
            << c.action << " " << c.data.dump();
    }
    EXPECT_EQ(queryInt(*primary, "select count(*) from template"), 0);
}

} // namespace
