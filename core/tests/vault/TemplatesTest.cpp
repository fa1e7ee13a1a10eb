#include "support/VaultFixture.h"

#include "vault/StandardTemplates.h"
#include "vault/TemplatesManager.h"

#include <fstream>

using namespace Ovelin;
using OvelinTest::VaultFixture;

namespace {

const char* const kTemplatesFile = R"([
  {"uid":"login","name":"Login","icon":{"font-id":1001},"items":[
    {"uid":"login.default","name":"Login","icon":{"id":3},"fields":[
      {"uid":"11","label":"Username","type":"username"},
      {"uid":" 13","label":"Website","type":"url","sensitive":false},
      {"uid":"12x","label":"Password","type":"password","sensitive":true,"form-id":"pw"}]}]},
  {"uid":"note","name":"Note","icon":{"font-id":1002},"items":[
    {"uid":"note.default","name":"Note","icon":{"id":4}}]},
  {"uid":"misc","name":"Miscellaneous","icon":{"font-id":1003},"items":[
    {"uid":"misc.a","name":"A","icon":{"id":5}},{"uid":"misc.b","name":"B","icon":{"id":6}}]},
  {"uid":"empty","name":"Empty","icon":{"font-id":1004}}
])";

std::unique_ptr<Template> customTemplate(const std::string& uuid, const std::string& category) {
    auto templ =
        std::make_unique<Template>(uuid, "T " + uuid, IconData(1, "misc/login"), category, 77, false);
    templ->addField(std::make_unique<TemplateField>(1, "One", "text", false, 5, ""));
    templ->addField(std::make_unique<TemplateField>(2, "Two", "password", true, 2, ""));
    templ->addField(std::make_unique<TemplateField>(3, "Three", "text", false, 9, ""));
    return templ;
}

} // namespace

class TemplatesTest : public VaultFixture {
protected:
    void SetUp() override {
        VaultFixture::SetUp();
        std::ofstream(root() + "templates.json") << kTemplatesFile;
        ASSERT_TRUE(StandardTemplates::instance().load(root() + "templates.json"));
        vault = createVault("primary");
        manager = vault->templatesManager();
    }
    std::shared_ptr<Vault> vault;
    TemplatesManager* manager = nullptr;
};

TEST_F(TemplatesTest, StandardFileIsReadIntoCategoriesAndTemplates) {
    StandardTemplates& standard = StandardTemplates::instance();
    ASSERT_EQ(standard.categories().size(), 4u);
    EXPECT_EQ(standard.findCategory("login")->icon, "1001");
    auto login = standard.findTemplate("login.default");
    ASSERT_TRUE(login);
    ASSERT_EQ(login->fields.size(), 3u);
    EXPECT_EQ(login->fields[1]->uid, 13);
    EXPECT_EQ(login->fields[2]->uid, 12);
    EXPECT_EQ(login->fields[2]->formId, "pw");
    EXPECT_EQ(login->fields[2]->orde, 3);
    EXPECT_EQ(login->icon.file, "misc/login") << "no legacy entry for the id";
    EXPECT_EQ(standard.defaultWebsiteLabel(), "Website");
    EXPECT_EQ(standard.fieldLabel("login.default", 99), "");
    EXPECT_TRUE(standard.findTemplate("note.default")->fields.empty());
    EXPECT_EQ(standard.categoryIcon("misc")->file, standard.findTemplate("misc.b")->icon.file);
    EXPECT_EQ(standard.categoryIcon("empty"), nullptr);
    EXPECT_EQ(standard.categoryIcon("nothing"), nullptr);
    EXPECT_EQ(standard.categoriesToJson().size(), 4u);
}

TEST_F(TemplatesTest, BadFilesKeepOrCutTheList) {
    StandardTemplates standard;
    std::ofstream(root() + "empty.json") << "[]";
    EXPECT_FALSE(standard.load(root() + "empty.json"));
    std::ofstream(root() + "bad.json")
        << R"([{"uid":"a","name":"A","icon":{"font-id":1}},{"uid":"b","name":"B","icon":{"font-id":2}},
               {"uid":"c","name":"C","icon":{"font-id":3},"items":[{"uid":"t","name":"T","icon":{"id":1},
               "fields":[{"uid":"letters","label":"L"}]}]}])";
    EXPECT_THROW(standard.load(root() + "bad.json"), std::invalid_argument);
    EXPECT_EQ(standard.categories().size(), 2u);
    EXPECT_TRUE(standard.findLoginTemplate("x").is_null());
}

TEST_F(TemplatesTest, FieldJsonRoundTrips) {
    auto templ = customTemplate("t1", "misc");
    const std::string text = Template::fieldsToJson(*templ);
    auto fields = Template::fieldsFromJson(text);
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[1]->label, "Two");
    EXPECT_TRUE(fields[1]->sensitive);
    EXPECT_EQ(Template::fieldsToJson(Template()), "null");
    EXPECT_TRUE(Template::fieldsFromJson("null").empty());
    EXPECT_THROW(Template::fieldsFromJson("[{\"label\":\"x\"}]"), nlohmann::json::type_error);
    EXPECT_THROW(Template::fieldsFromJson("{"), nlohmann::json::parse_error);
}

TEST_F(TemplatesTest, CustomCategoriesRespectTheStandardOnes) {
    EXPECT_FALSE(manager->addOrUpdateCategory(std::make_unique<Category>("", "X", "1", 0), false));
    EXPECT_EQ(manager->lastError, "Error: UUID of category can not be empty.");
    manager->lastError.clear();
    EXPECT_FALSE(manager->addOrUpdateCategory(std::make_unique<Category>("misc", "Mine", "1", 0), false));
    EXPECT_TRUE(manager->lastError.empty());
    ASSERT_TRUE(manager->addOrUpdateCategory(std::make_unique<Category>("c1", "Pets", "1", 0), false));
    ASSERT_TRUE(manager->addOrUpdateCategory(std::make_unique<Category>("c1", "Pets", "1", 0), false));
    EXPECT_EQ(manager->getAllCustomCategoriesCount(), 1);
    EXPECT_TRUE(manager->addOrUpdateCategory(std::make_unique<Category>("none", "N", "1", 0), true));
    EXPECT_EQ(manager->getAllCustomCategoriesCount(), 1);

    EXPECT_TRUE(manager->checkIfCategoryNameAlreadyExists("LOGIN", ""));
    EXPECT_TRUE(manager->checkIfCategoryNameAlreadyExists("Pets", ""));
    EXPECT_FALSE(manager->checkIfCategoryNameAlreadyExists("pets", ""));
    EXPECT_FALSE(manager->checkIfCategoryNameAlreadyExists("Pets", "c1"));
    EXPECT_EQ(manager->getAllCategoryUUIDs(),
              (std::vector<std::string>{"login", "note", "misc", "empty", "c1"}));
}

TEST_F(TemplatesTest, DeletingACategoryMovesItsTemplates) {
    ASSERT_TRUE(manager->addOrUpdateCategory(std::make_unique<Category>("c1", "Pets", "1", 0), false));
    ASSERT_TRUE(manager->addOrUpdateCustomTemplate(customTemplate("t1", "c1")));
    EXPECT_FALSE(manager->deleteCustomCategory("ghost", "misc"));
    EXPECT_EQ(manager->lastError, "Category uuid does not exist in database.");
    ASSERT_TRUE(manager->deleteCustomCategory("c1", "misc"));
    EXPECT_FALSE(manager->checkIfCategoryNameAlreadyExists("Pets", ""));
    auto moved = manager->getCustomTemplateForUUID("t1");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->category_uuid, "misc");
    EXPECT_EQ(moved->updated_at, 77u);
}

TEST_F(TemplatesTest, RepairsRenumberFieldsOnce) {
    ensureItemTable(*vault);
    ASSERT_TRUE(
        exec(*vault, "CREATE TABLE IF NOT EXISTS versions(verison_key TEXT UNIQUE, verison_value INTEGER)"));
    ASSERT_TRUE(manager->addOrUpdateCustomTemplate(customTemplate("t1", "misc")));
    ASSERT_TRUE(manager->fixWrongOrderedTemplates());
    auto fixed = manager->getCustomTemplateForUUID("t1");
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->fields[0]->orde, 1);
    EXPECT_EQ(fixed->fields[1]->orde, 2);
    EXPECT_EQ(fixed->fields[2]->orde, 3);
    EXPECT_EQ(fixed->updated_at, 77u);
    ASSERT_TRUE(exec(*vault, "UPDATE template SET field_json='[{\"bad\":1}]'"));
    EXPECT_TRUE(manager->fixWrongOrderedTemplates()) << "done once, never again";
    EXPECT_EQ(manager->getCustomTemplateForUUID("t1"), nullptr) << "a broken field list skips the template";
    EXPECT_EQ(manager->getAllCustomTemplatesCount(), 1);
}

TEST_F(TemplatesTest, DeletedCustomIconResetsOnlyItsTemplates) {
    auto own = customTemplate("t1", "misc");
    own->icon = IconData(2, "icon-1");
    auto mention = customTemplate("t2", "misc");
    mention->icon = IconData(1, "icon-1/file");
    ASSERT_TRUE(manager->addOrUpdateCustomTemplate(own));
    ASSERT_TRUE(manager->addOrUpdateCustomTemplate(mention));
    std::string icon = "icon-1";
    EXPECT_EQ(manager->resetTemplateIconsForCustomUUID(icon), std::vector<std::string>{"t1"});
    auto reset = manager->getCustomTemplateForUUID("t1");
    EXPECT_EQ(reset->icon.type, 1);
    EXPECT_EQ(reset->icon.uuid, "");
    EXPECT_NE(reset->updated_at, 77u);
}
