#include "items/SideRecordJson.h"
#include "vault/Attachment.h"
#include "vault/Category.h"
#include "vault/Folder.h"
#include "vault/Template.h"

#include <gtest/gtest.h>

using namespace Ovelin;
using json = nlohmann::json;

namespace {

json attachment() {
    return json{{"uuid", "a-1"}, {"item_uuid", "i-1"}, {"name", "scan.pdf"}, {"mime", "application/pdf"},
                {"size", 2048},  {"orde", 1},          {"updated_at", 100}};
}

TEST(SideRecordJsonTest, AttachmentAttributes) {
    struct Case {
        const char* name;
        json document;
        const char* error;
    };
    auto with = [](const char* key, json value) {
        json document = attachment();
        if (value.is_discarded())
            document.erase(key);
        else
            document[key] = std::move(value);
        return document;
    };
    const json missing = json(json::value_t::discarded);
    const Case cases[] = {
        {"title instead of name", with("name", missing),
         "title is not found or is not a string in attachment attributes."},
        {"null uuid", with("uuid", nullptr),
         "uuid is not found or is not a string in attachment attributes."},
        {"numeric mime", with("mime", 3), "mime is not found or is not a string in attachment attributes."},
        {"no item", with("item_uuid", missing),
         "item_uuid is not found or is not a string in attachment attributes."},
        {"boolean time", with("updated_at", true),
         "updated_at is not found or is not a string in attachment attributes."},
        {"order key", with("orde", missing),
         "order is not found or is not a string in attachment attributes."},
        {"size as text", with("size", "2048"),
         "size is not found or is not a number in attachment attributes."},
    };
    for (const auto& c : cases) {
        std::string error = "untouched";
        EXPECT_FALSE(SideRecordJson::attachmentFromJson(c.document, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
    std::string error = "untouched";
    auto read = SideRecordJson::attachmentFromJson(with("updated_at", 100.9), error);
    ASSERT_TRUE(read);
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(read->updated_at, 100);
    EXPECT_EQ(read->created_at, 100);
    EXPECT_EQ(read->internal, -1);
    read = SideRecordJson::attachmentFromJson(with("size", 2048.7), error);
    EXPECT_EQ(read->size, 2048);
    json written = SideRecordJson::attachmentToJson(*read);
    EXPECT_FALSE(written.contains("created_at"));
    EXPECT_EQ(written, attachment());
    EXPECT_THROW(SideRecordJson::attachmentFromJson(json::array(), error), json::type_error);
}

TEST(SideRecordJsonTest, FoldersAndCategories) {
    EXPECT_FALSE(SideRecordJson::folderFromJson({{"title", "T"}, {"uuid", "f"}, {"icon", 3}}));
    auto folder = SideRecordJson::folderFromJson({{"title", "Work"}, {"uuid", "f-1"}, {"icon", "folder"}});
    ASSERT_TRUE(folder);
    folder->updated_at = 5;
    EXPECT_FALSE(SideRecordJson::folderUpdateFromJson({{"title", "Work"}, {"icon", "folder"}}, *folder));
    EXPECT_EQ(folder->updated_at, 5u);
    EXPECT_TRUE(SideRecordJson::folderUpdateFromJson({{"title", "WORK"}}, *folder));
    EXPECT_GT(folder->updated_at, 5u);

    std::string error;
    EXPECT_FALSE(SideRecordJson::categoryFromJson({{"uuid", "c"}, {"icon", 4}}, error));
    EXPECT_EQ(error, "Either title, icon, uuid is null.");
    EXPECT_FALSE(SideRecordJson::categoryFromJson({{"uuid", "c"}, {"icon", 4}, {"title", "T"}}, error));
    EXPECT_EQ(error, "Either title, icon, uuid is not a string.");
    auto category =
        SideRecordJson::categoryFromJson({{"uuid", "c"}, {"icon", "7"}, {"title", "Pets"}}, error);
    ASSERT_TRUE(category);
    EXPECT_FALSE(SideRecordJson::categoryUpdateFromJson({{"title", "PETS"}}, *category));
    EXPECT_EQ(category->title, "Pets");
    EXPECT_TRUE(SideRecordJson::categoryUpdateFromJson({{"icon", "8"}}, *category));
    EXPECT_EQ(SideRecordJson::categoryToJson(*category),
              json({{"icon", "8"}, {"title", "Pets"}, {"uuid", "c"}}));
}

TEST(SideRecordJsonTest, Templates) {
    const json icon = {{"type", 1}, {"image", {{"file", "misc/pet"}}}, {"uuid", ""}, {"fav", ""}};
    json data = {{"title", "Pet"}, {"uuid", "pet.custom"}, {"icon", icon}, {"cateogry_uuid", "pets"}};
    auto templ = SideRecordJson::templateFromJson(data);
    ASSERT_TRUE(templ);
    EXPECT_TRUE(templ->fields.empty());
    json written = SideRecordJson::templateToJson(*templ);
    EXPECT_EQ(written["field_json"], json::array());
    std::vector<std::string> keys;
    for (const auto& [key, value] : written.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"cateogry_uuid", "field_json", "icon", "title", "uuid"}));

    data["field_json"] = json::array({json{{"label", "Name"},
                                           {"type", "text"},
                                           {"uid", 1},
                                           {"orde", 1},
                                           {"sensitive", 0},
                                           {"deleted", 0},
                                           {"updated_at", 0}}});
    templ = SideRecordJson::templateFromJson(data);
    ASSERT_EQ(templ->fields.size(), 1u);
    EXPECT_EQ(SideRecordJson::templateToJson(*templ)["field_json"][0]["label"], "Name");
    data["field_json"][0].erase("uid");
    EXPECT_THROW(SideRecordJson::templateFromJson(data), json::type_error);
    data["icon"] = "misc/pet";
    EXPECT_FALSE(SideRecordJson::templateFromJson(data));
}

} // namespace
