#include "ItemCommandFixture.h"

#include "security/AccountStatus.h"
#include "vault/FolderManager.h"
#include "vault/SqlStatement.h"

#include <algorithm>
#include <cstring>

namespace Ovelin::Testing {
namespace {

class ItemEditCommandsTest : public ItemCommandFixture {
protected:
    void SetUp() override {
        ItemCommandFixture::SetUp();
        ItemCommandHooks hooks;
        hooks.logItemEvent = [this](const std::string& event, const std::string&, const nlohmann::json& data,
                                    const nlohmann::json&) {
            events.push_back({event, data});
        };
        hooks.scheduleSync = [this](const std::string& vault, const std::string&, int seconds) {
            syncs.push_back({vault, seconds});
        };
        hooks.passkeysOfItem = [this](Vault&, const std::string& item) {
            nlohmann::json list = nlohmann::json::array();
            for (const auto& [uuid, entry] : passkeys)
                if (entry.first == item)
                    list.push_back({{"uuid", uuid}, {"label", entry.second}});
            return list;
        };
        hooks.deletePasskey = [this](Vault&, const std::string& uuid) { passkeys.erase(uuid); };
        hooks.relabelPasskey = [this](Vault&, const std::string& uuid, const std::string& label) {
            passkeys[uuid].second = label;
        };
        ItemCommandServices::install(hooks);
    }

    nlohmann::json base(const std::shared_ptr<Vault>& vault) {
        return {{"vault_uuid", vault->getUuid()}, {"team_id", vault->getTeamId()}};
    }

    nlohmann::json getItem(const std::string& uuid, const std::shared_ptr<Vault>& vault) {
        auto data = base(vault);
        data["uuid"] = uuid;
        return run("get_item", data);
    }

    std::vector<std::string> tagTitles(const std::shared_ptr<Vault>& vault, const std::string& item) {
        std::vector<std::string> titles;
        for (const auto& uuid : vault->folderManager()->getFolderUUidsOfItem(item))
            titles.push_back(vault->folderManager()->getFullNameForTag(uuid));
        std::sort(titles.begin(), titles.end());
        return titles;
    }

    std::vector<std::pair<std::string, nlohmann::json>> events;
    std::vector<std::pair<std::string, int>> syncs;
    std::map<std::string, std::pair<std::string, std::string>> passkeys; // uuid -> (item, label)
};

TEST_F(ItemEditCommandsTest, AddStoresItemWithTagPathsAndAnnouncesIt) {
    const std::string uuid = generateUuid();
    auto data = base(primary);
    data["item"] =
        itemJson(primary, uuid, "Mail", "login", "login.default",
                 {{10, "username", "ann"}, {11, "password", "pw1"}, {12, "url", "https://mail.example.com"}});
    data["tags"] = {{"Work", "Mail"}, {"Personal"}};
    const auto reply = run("add", data);
    ASSERT_EQ(reply, (nlohmann::json{{"success", true}})) << reply.dump();

    EXPECT_EQ(tagTitles(primary, uuid).size(), 2u);
    ASSERT_EQ(notices.notices.size(), 2u);
    EXPECT_EQ(notices.notices[0].name, "item_added");
    EXPECT_EQ(notices.notices[0].type, "item");
    const auto& entry = notices.notices[0].data.at("item_meta_list").at(0);
    EXPECT_EQ(entry.at("uuid"), uuid);
    EXPECT_EQ(entry.at("url"), "https://mail.example.com");
    EXPECT_EQ(notices.notices[1].name, "reload");
    EXPECT_EQ(notices.notices[1].type, "folder");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "added");
    EXPECT_EQ(events[0].second.at("component"), "app");
    EXPECT_EQ(syncs, (std::vector<std::pair<std::string, int>>{{"primary", 5}}));

    const auto item = getItem(uuid, primary);
    ASSERT_TRUE(item.at("success").get<bool>()) << item.dump();
    EXPECT_EQ(item.at("item").at("title"), "Mail");
    EXPECT_EQ(item.at("item").at("passkey_fields"), nlohmann::json::array());
    for (const auto& field : item.at("item").at("fields")) {
        EXPECT_FALSE(field.contains("history"));
        if (field.at("type") == "password") {
            EXPECT_EQ(dec(field.at("value").get<std::string>()), "pw1");
        }
    }
}

TEST_F(ItemEditCommandsTest, BadRequestsAnswerTheirErrorsAndStoreNothing) {
    auto noTitle = base(primary);
    noTitle["item"] = {{"uuid", generateUuid()},
                       {"vault_uuid", "primary"},
                       {"template", "login.default"},
                       {"category", "login"}};
    const auto unknownVault =
        nlohmann::json{{"vault_uuid", "nope"}, {"team_id", "local"}, {"item", nlohmann::json::object()}};
    auto noUuid = base(primary);
    noUuid["item"] = {{"title", "x"}};

    const struct {
        const char* action;
        nlohmann::json data;
        nlohmann::json reply;
    } cases[] = {
        {"add",
         noTitle,
         {{"error", "Error while adding the item:Title or UUId or Template type or category json is null"},
          {"error_code", 0},
          {"success", false}}},
        {"add",
         unknownVault,
         {{"error", "Please specify vaultUUID to add item"}, {"error_code", 0}, {"success", false}}},
        {"update",
         noUuid,
         {{"error", "ITEM UUID NOT FOUND IN DATA."}, {"error_code", 0}, {"success", false}}},
        {"get_item",
         {{"vault_uuid", "primary"}, {"uuid", "missing"}},
         {{"error", "Item not found for given UUID."}, {"error_code", -969}, {"success", false}}},
        {"get_item_autofill_only",
         {{"vault_uuid", "primary"}, {"uuid", "missing"}},
         {{"error", "Item not found for given UUID."}, {"error_code", 0}, {"success", false}}},
        {"get_item",
         {{"vault_uuid", "nope"}},
         {{"error", "Item UUID not found or is not a string."}, {"error_code", 0}, {"success", false}}},
        {"get_item",
         {{"uuid", "x"}},
         {{"error", "Item vault_uuid not found or is not a string."}, {"error_code", 0}, {"success", false}}},
        {"get_item",
         {{"uuid", "x"}, {"vault_uuid", "primary"}, {"team_id", "other"}},
         {{"error", "Vault not found for given UUID."}, {"error_code", -972}, {"success", false}}},
        {"create_item",
         base(primary),
         {{"error", "Template UUID not found or is not a string."}, {"error_code", 0}, {"success", false}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.action, c.data), c.reply) << c.action << " " << c.data.dump();
    EXPECT_EQ(primary->itemManager()->getItemCount(), 0);
    EXPECT_TRUE(notices.notices.empty());
}

TEST_F(ItemEditCommandsTest, UpdateWithoutTagsOrPasskeysKeepsThem) {
    const auto uuid = login(primary, "Mail", "ann", "pw1", "https://mail.example.com");
    const std::string tag = primary->folderManager()->getOrCreateTagPath(std::vector<std::string>{"Work"});
    ASSERT_TRUE(primary->folderManager()->addItemToFolder(uuid, tag));
    passkeys["pk1"] = {uuid, "Laptop"};
    passkeys["pk2"] = {uuid, "Phone"};

    auto data = base(primary);
    data["item"] = getItem(uuid, primary).at("item");
    data["item"].erase("passkey_fields");
    data["item"]["title"] = "Mail (work)";
    ASSERT_EQ(run("update", data), (nlohmann::json{{"success", true}}));
    EXPECT_EQ(primary->itemManager()->getItemMetaForUuid(uuid)->title, "Mail (work)");
    EXPECT_EQ(tagTitles(primary, uuid).size(), 1u);
    EXPECT_EQ(passkeys.size(), 2u);
    ASSERT_EQ(notices.named("itemchanged").size(), 1u);
    EXPECT_TRUE(notices.named("item_folder_changed").empty());

    // Passkey fields that leave one out delete that one and relabel the other.
    data["item"]["passkey_fields"] = {{{"uuid", "pk2"}, {"label", "Tablet"}}};
    data["tags"] = nlohmann::json::array();
    ASSERT_EQ(run("update", data), (nlohmann::json{{"success", true}}));
    EXPECT_EQ(passkeys.size(), 1u);
    EXPECT_EQ(passkeys["pk2"].second, "Tablet");
    EXPECT_TRUE(tagTitles(primary, uuid).empty());
    EXPECT_EQ(notices.named("item_folder_changed").size(), 1u);
    EXPECT_NE(primary->getDirtyMask() & 0x100000, 0u);

    // Nothing different: no notification, no event. The editor sends back the
    // icon it was given, website host included.
    data["item"]["icon"] = IconData::toJson(primary->itemManager()->getItemMetaForUuid(uuid)->icon);
    notices.notices.clear();
    events.clear();
    ASSERT_EQ(run("update", data), (nlohmann::json{{"success", true}}));
    EXPECT_TRUE(notices.notices.empty());
    EXPECT_TRUE(events.empty());
}

// Passkeys left out of an edit are deleted only once the edit itself is stored.
TEST_F(ItemEditCommandsTest, FailedUpdateKeepsPasskeysAndTags) {
    const auto uuid = login(primary, "Mail", "ann", "pw1", "https://mail.example.com");
    const std::string tag = primary->folderManager()->getOrCreateTagPath(std::vector<std::string>{"Work"});
    ASSERT_TRUE(primary->folderManager()->addItemToFolder(uuid, tag));
    passkeys["pk1"] = {uuid, "Laptop"};
    auto data = base(primary);
    data["item"] = getItem(uuid, primary).at("item");
    data["item"]["title"] = "Renamed";
    data["item"]["passkey_fields"] = nlohmann::json::array();
    data["tags"] = nlohmann::json::array();
    // The store refuses every change of an item row from here on.
    primary->executeWrite([](sqlite3* db) {
        ASSERT_TRUE(SqlStatement(db, "create trigger refuse before update on item begin "
                                     "select raise(abort, 'refused'); end")
                        .run());
    });

    const auto reply = run("update", data);
    EXPECT_FALSE(reply.at("success").get<bool>()) << reply.dump();
    EXPECT_EQ(primary->itemManager()->getItemMetaForUuid(uuid)->title, "Mail");
    EXPECT_EQ(passkeys.count("pk1"), 1u);
    EXPECT_EQ(tagTitles(primary, uuid), std::vector<std::string>{"Work"});
    EXPECT_TRUE(notices.notices.empty());
    EXPECT_TRUE(events.empty());
}

// Tag paths and passkey entries of the wrong shape are refused before the item is written.
TEST_F(ItemEditCommandsTest, MalformedTagsOrPasskeyEntriesStoreNothing) {
    auto add = base(primary);
    add["item"] =
        itemJson(primary, generateUuid(), "New", "login", "login.default", {{10, "username", "ann"}});
    add["tags"] = {{"Work"}, 5};
    EXPECT_FALSE(run("add", add).at("success").get<bool>());
    EXPECT_EQ(primary->itemManager()->getItemCount(), 0);
    EXPECT_TRUE(primary->folderManager()->getAllFolders().empty());

    const auto uuid = login(primary, "Mail", "ann", "pw1", "https://mail.example.com");
    passkeys["pk1"] = {uuid, "Laptop"};
    auto update = base(primary);
    update["item"] = getItem(uuid, primary).at("item");
    update["item"]["title"] = "Renamed";
    update["item"]["passkey_fields"] = {{{"uuid", 5}, {"label", "x"}}};
    EXPECT_FALSE(run("update", update).at("success").get<bool>());
    update["item"]["passkey_fields"] = nlohmann::json::array();
    update["tags"] = "Work";
    EXPECT_FALSE(run("update", update).at("success").get<bool>());
    EXPECT_FALSE(run("update_fields_only", update).at("success").get<bool>());
    EXPECT_EQ(primary->itemManager()->getItemMetaForUuid(uuid)->title, "Mail");
    EXPECT_EQ(passkeys.count("pk1"), 1u);
    EXPECT_TRUE(notices.notices.empty());
}

TEST_F(ItemEditCommandsTest, CheckUpdateComparesItemAndPasskeyLabels) {
    const auto uuid = login(primary, "Mail", "ann", "pw1", "https://mail.example.com");
    passkeys["pk1"] = {uuid, "Laptop"};
    auto data = base(primary);
    data["item"] = getItem(uuid, primary).at("item");
    EXPECT_EQ(run("check_update", data), (nlohmann::json{{"changed", false}}));
    data["item"]["passkey_fields"] = nlohmann::json::array();
    EXPECT_EQ(run("check_update", data), (nlohmann::json{{"changed", true}}));
    data["item"]["passkey_fields"] = {{{"uuid", "pk1"}, {"label", "Laptop"}}};
    data["item"]["title"] = "Other";
    EXPECT_EQ(run("check_update", data), (nlohmann::json{{"changed", true}}));
}

TEST_F(ItemEditCommandsTest, WritesToAReadOnlyVaultAnswer968AndChangeNothing) {
    const auto uuid = login(primary, "Mail", "ann", "pw1", "https://mail.example.com");
    auto item = getItem(uuid, primary).at("item");
    primary->setReadOnly(true);
    const auto before = primary->itemManager()->getItemMetaForUuid(uuid)->meta_updated_at;

    auto update = base(primary);
    item["title"] = "Changed";
    update["item"] = item;
    auto add = base(primary);
    add["item"] = itemJson(primary, generateUuid(), "New", "login", "login.default", {});
    const nlohmann::json withoutTeam = {{"vault_uuid", "primary"}, {"uuid", uuid}};
    auto field = withoutTeam;
    field["field"] = {{"type", "text"}, {"label", "x"}, {"value", "y"}};
    const struct {
        const char* action;
        nlohmann::json data;
    } cases[] = {
        {"update", update},
        {"add", add},
        {"update_fields_only", update},
        {"add_recent", withoutTeam},
        {"add_new_field", field},
        {"update_webform", {{"vault_uuid", "primary"}, {"uuid", uuid}, {"form_data", {{"a", 1}}}}},
    };
    for (const auto& c : cases) {
        const auto reply = run(c.action, c.data);
        EXPECT_EQ(reply.at("error_code"), -968) << c.action << " " << reply.dump();
        EXPECT_FALSE(reply.at("success").get<bool>());
    }
    EXPECT_EQ(primary->itemManager()->getItemCount(), 1);
    EXPECT_EQ(primary->itemManager()->getItemMetaForUuid(uuid)->title, "Mail");
    EXPECT_EQ(primary->itemManager()->getItemMetaForUuid(uuid)->meta_updated_at, before);
    EXPECT_TRUE(notices.notices.empty());
    // Reading still works.
    EXPECT_TRUE(getItem(uuid, primary).at("success").get<bool>());
}

TEST_F(ItemEditCommandsTest, FieldHistoryCanBeReadRestoredAndPruned) {
    const auto uuid = login(primary, "Mail", "ann", "first", "https://mail.example.com");
    auto data = base(primary);
    for (const char* value : {"second", "third"}) {
        auto item = getItem(uuid, primary).at("item");
        for (auto& field : item["fields"])
            if (field.at("item_field_uid") == 11)
                field["value"] = enc(value);
        data["item"] = item;
        ASSERT_EQ(run("update", data), (nlohmann::json{{"success", true}}));
    }
    auto request = base(primary);
    request["uuid"] = uuid;
    request["item_field_uid"] = 11;
    auto history = run("get_item_field_history", request);
    ASSERT_TRUE(history.at("success").get<bool>()) << history.dump();
    std::vector<std::string> values;
    for (const auto& entry : history.at("history"))
        values.push_back(dec(entry.at("value").get<std::string>()));
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<std::string>{"first", "second"}));

    EXPECT_EQ(run("restore_history_field", request), nullptr); // no index: nothing happens
    auto restore = request;
    restore["history_index"] = static_cast<int>(values.size());
    EXPECT_EQ(run("restore_history_field", restore).at("error"), "history not found for given index.");

    auto remove = request;
    remove["value"] = enc("first");
    notices.notices.clear();
    EXPECT_EQ(run("delete_value_from_history", remove), (nlohmann::json{{"success", true}}));
    EXPECT_EQ(run("delete_value_from_history", remove), (nlohmann::json{{"success", false}}));
    EXPECT_EQ(notices.named("itemchanged").size(), 1u); // only the removal that happened
    history = run("get_item_field_history", request);
    ASSERT_EQ(history.at("history").size(), 1u);
    EXPECT_EQ(dec(history.at("history")[0].at("value").get<std::string>()), "second");

    restore["history_index"] = 0;
    EXPECT_EQ(run("restore_history_field", restore), (nlohmann::json{{"success", true}}));
    EXPECT_EQ(notices.named("itemchanged").size(), 2u);
    auto password = primary->itemManager()->getFirstFieldOfTypeInItem("password", uuid);
    EXPECT_STREQ(password->getValue().c_str(), "second");
    request["item_field_uid"] = 999;
    EXPECT_EQ(run("get_item_field_history", request).at("error"),
              "Item field history not found for given item uuid and field uid.");
}

TEST_F(ItemEditCommandsTest, TotpFieldsAndCodes) {
    const auto uuid = login(primary, "Mail", "ann", "pw", "https://mail.example.com");
    auto request = base(primary);
    request["uuid"] = uuid;
    EXPECT_EQ(run("get_totp", request).at("error"), "Totp field not found or is not a number.");
    auto add = request;
    add["field"] = {{"label", "Code"}, {"value", enc("JBSWY3DPEHPK3PXP")}, {"sensitive", true}};
    EXPECT_EQ(run("add_or_update_totp_field", add), (nlohmann::json{{"success", true}}));
    add["field"]["value"] = enc("GEZDGNBVGY3TQOJQ");
    EXPECT_EQ(run("add_or_update_totp_field", add), (nlohmann::json{{"success", true}}));
    auto item = primary->itemManager()->getItemForUuid(uuid);
    int totpFields = 0;
    for (const auto& field : item->fields)
        totpFields += field->type == "totp" && !field->deleted;
    EXPECT_EQ(totpFields, 1);
    EXPECT_STREQ(item->getFieldValueOfType("totp").c_str(), "GEZDGNBVGY3TQOJQ");

    const auto code = run("get_totp", request);
    ASSERT_TRUE(code.at("success").get<bool>());
    EXPECT_EQ(code.at("value").get<std::string>().size(), 6u);
    EXPECT_EQ(code.at("period"), 30);
    EXPECT_EQ(notices.named("itemchanged").size(), 2u);
}

TEST_F(ItemEditCommandsTest, DuplicateAnswersUnstoredCopies) {
    const auto uuid = login(primary, "Mail", "ann", "pw", "https://mail.example.com");
    ASSERT_TRUE(primary->itemManager()->setItemAttribute({uuid}, "favorite", 1));
    auto request = base(primary);
    request["uuid"] = uuid;
    const auto first = run("duplicate_item", request);
    const auto second = run("duplicate_item", request);
    ASSERT_TRUE(first.at("success").get<bool>()) << first.dump();
    EXPECT_NE(first.at("item").at("uuid"), second.at("item").at("uuid"));
    EXPECT_NE(first.at("item").at("uuid"), uuid);
    EXPECT_EQ(first.at("item").at("title"), "Mail");
    EXPECT_EQ(first.at("item").at("favorite"), 0);
    EXPECT_EQ(primary->itemManager()->getItemCount(), 1);
}

TEST_F(ItemEditCommandsTest, WebFormAndUsage) {
    const auto uuid = login(primary, "Mail", "ann", "pw", "https://mail.example.com");
    auto request = base(primary);
    request["uuid"] = uuid;
    EXPECT_EQ(run("get_webform", request).at("error"), "form data not found for given UUID.");
    EXPECT_EQ(run("update_webform", request), (nlohmann::json{{"success", false}}));
    auto update = request;
    update["form_data"] = {{"action", "/login"}};
    EXPECT_EQ(run("update_webform", update), (nlohmann::json{{"success", true}}));
    EXPECT_EQ(run("get_webform", request),
              (nlohmann::json{{"webform", {{"action", "/login"}}}, {"success", true}}));
    EXPECT_EQ(notices.named("itemchanged").size(), 1u);

    EXPECT_EQ(run("add_recent", request), (nlohmann::json{{"success", true}}));
    EXPECT_EQ(primary->itemManager()->getItemMetaForUuid(uuid)->usage_count, 1);
    EXPECT_EQ(
        ItemProcessor::processItemNativeCommand("list_native", R"({"filter":"recent"})", "primary", "local")
            .items.size(),
        1u);
}

TEST_F(ItemEditCommandsTest, ItemReadsForAutofillWearableAndSingleFields) {
    const auto uuid = store(primary, "Mail", "login",
                            {{10, "username", "ann"},
                             {11, "password", "pw1"},
                             {12, "url", "https://mail.example.com"},
                             {16, "text", "a note field"}});
    {
        auto item = primary->itemManager()->getItemForUuid(uuid);
        item->findFieldByUid(11)->changeValue("pw2", 100, false);
        ASSERT_TRUE(primary->itemManager()->updateItem(item));
    }
    ASSERT_TRUE(primary->itemManager()->setItemWearable(uuid, 1, {10, 11}));
    auto request = base(primary);
    request["uuid"] = uuid;

    auto reply = run("get_item_autofill_only", request);
    ASSERT_TRUE(reply.at("success").get<bool>()) << reply.dump();
    std::vector<std::string> types;
    for (const auto& field : reply.at("item").at("fields"))
        types.push_back(field.at("type").get<std::string>());
    EXPECT_EQ(types, (std::vector<std::string>{"username", "password", "url"}));
    EXPECT_EQ(reply.at("item").at("passkey_fields"), nlohmann::json::array());

    // The watch gets its fields in clear, each with its history.
    reply = run("get_item_wearable", request);
    ASSERT_TRUE(reply.at("success").get<bool>()) << reply.dump();
    ASSERT_EQ(reply.at("item").at("fields").size(), 2u);
    for (const auto& field : reply.at("item").at("fields")) {
        if (field.at("type") != "password")
            continue;
        EXPECT_EQ(field.at("value"), "pw2");
        ASSERT_EQ(field.at("history").size(), 1u);
        EXPECT_EQ(dec(field.at("history")[0].at("value").get<std::string>()), "pw1");
    }
    EXPECT_FALSE(reply.at("item").contains("passkey_fields"));

    const struct {
        nlohmann::json fieldType;
        nlohmann::json expected; // null: compare the error text instead
        const char* error;
    } fieldCases[] = {
        {"username", {{"type", "username"}, {"sensitive", false}, {"success", true}}, nullptr},
        {"totp", {{"success", false}}, nullptr},
        {nlohmann::json::array({"username", "totp"}), nullptr, nullptr},
        {nlohmann::json::array(), {{"success", true}}, nullptr},
        {nullptr, nullptr, "Field type not found ."},
        {5, nullptr, "Field type is neither string nor array ."},
    };
    for (const auto& c : fieldCases) {
        auto data = request;
        if (!c.fieldType.is_null())
            data["field_type"] = c.fieldType;
        auto answer = run("get_first_field_value", data);
        if (c.error) {
            EXPECT_EQ(answer.at("error"), c.error) << c.fieldType.dump();
            continue;
        }
        if (c.fieldType.is_array() && !c.fieldType.empty()) {
            ASSERT_EQ(answer.at("values").size(), 1u) << answer.dump();
            EXPECT_EQ(dec(answer.at("values")[0].at("value").get<std::string>()), "ann");
            continue;
        }
        if (answer.contains("value")) {
            EXPECT_EQ(dec(answer.at("value").get<std::string>()), "ann");
            answer.erase("value");
        }
        EXPECT_EQ(answer, c.expected) << c.fieldType.dump();
    }

    // Watch flag: its own notification and event; a boolean flag is refused.
    auto watch = request;
    watch["wearable"] = 0;
    watch["fields"] = nlohmann::json::array();
    EXPECT_EQ(run("update_wearable", watch), (nlohmann::json{{"success", true}}));
    EXPECT_EQ(primary->itemManager()->getItemMetaForUuid(uuid)->wearable, 0);
    ASSERT_EQ(notices.named("item_removed_watch").size(), 1u);
    EXPECT_EQ(notices.named("item_removed_watch")[0].data.at("uuid"), uuid);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "removed_from_watch");
    watch["wearable"] = 1;
    watch["fields"] = {10};
    EXPECT_EQ(run("update_wearable", watch), (nlohmann::json{{"success", true}}));
    EXPECT_EQ(notices.named("item_added_watch").size(), 1u);
    watch["wearable"] = true;
    EXPECT_EQ(run("update_wearable", watch).at("error"), "Unknown error or data malformed.");
    watch.erase("wearable");
    EXPECT_EQ(run("update_wearable", watch).at("error"), "wearable value not found in data.");
}

TEST_F(ItemEditCommandsTest, AddedFieldsAndPasskeySuggestionAreStoredAndAnnounced) {
    const auto uuid = login(primary, "Mail", "ann", "pw", "https://mail.example.com");
    auto request = base(primary);
    request["uuid"] = uuid;
    auto add = request;
    add["field"] = {{"type", "text"}, {"label", "Recovery"}, {"value", "word list"}, {"sensitive", 1}};
    EXPECT_EQ(run("add_new_field", add), (nlohmann::json{{"success", true}}));
    auto item = primary->itemManager()->getItemForUuid(uuid);
    const ItemField* added = nullptr;
    for (const auto& field : item->fields)
        if (field->type == "text")
            added = field.get();
    ASSERT_NE(added, nullptr);
    EXPECT_GE(added->item_field_uid, 5001);
    EXPECT_LE(added->item_field_uid, 9998);
    EXPECT_EQ(added->orde, 4); // after the three fields of the login
    EXPECT_EQ(added->sensitive, 1);
    EXPECT_STREQ(added->getValue().c_str(), "word list");
    ASSERT_EQ(notices.named("itemchanged").size(), 1u);
    EXPECT_EQ(notices.named("itemchanged")[0].data.at("item_meta_list")[0].at("uuid"), uuid);

    auto missing = add;
    missing["uuid"] = "no-such-item";
    EXPECT_EQ(run("add_new_field", missing).at("error"), "Item not found for given UUID.");

    // Every call adds one marker; the item then offers no passkey.
    syncs.clear();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(run("stop_passkey_suggestion", request), (nlohmann::json{{"success", true}}));
    int markers = 0;
    const auto marked = primary->itemManager()->getItemForUuid(uuid);
    for (const auto& field : marked->fields)
        markers += field->type == ".passkey_supported" &&
                   std::strcmp(field->getValue().c_str(), "stop_suggestion") == 0;
    EXPECT_EQ(markers, 2);
    EXPECT_EQ(getItem(uuid, primary).at("item").at("audit").at("canAddPasskey"), false);
    EXPECT_EQ(notices.named("itemchanged").size(), 3u);
    EXPECT_FALSE(syncs.empty());
}

TEST_F(ItemEditCommandsTest, CreateItemBuildsFromTemplatesWithoutStoring) {
    auto data = base(primary);
    data["uuid"] = "identity.default";
    auto reply = run("create_item", data);
    ASSERT_TRUE(reply.at("success").get<bool>()) << reply.dump();
    EXPECT_EQ(reply.at("item").at("category"), "identity");
    EXPECT_EQ(reply.at("item").at("fields").size(), 3u);

    // A login site of the list takes its title and the last of its addresses.
    const auto sites = std::filesystem::temp_directory_path() / ("ovelin-sites-" + generateUuid() + ".json");
    std::ofstream(sites) << R"({"login":[{"title":"Webmail","icon":"webmail.png",)"
                            R"("urls":{"url":"https://one.example.com","url2":"https://two.example.com"}}]})";
    StandardTemplates::instance().loginTemplates(sites.string());
    std::filesystem::remove(sites);
    data["uuid"] = "login.Webmail";
    reply = run("create_item", data);
    ASSERT_TRUE(reply.at("success").get<bool>()) << reply.dump();
    EXPECT_EQ(reply.at("item").at("title"), "Webmail");
    std::vector<std::string> urls;
    for (const auto& field : reply.at("item").at("fields"))
        if (field.at("type") == "url")
            urls.push_back(dec(field.at("value").get<std::string>()));
    // The template's empty address takes the first; the second gets a field of its own.
    EXPECT_EQ(urls, (std::vector<std::string>{"https://one.example.com", "https://two.example.com"}));

    // An unknown site for an Android app: without an association checker the
    // app names no website, and nothing fails.
    data["uuid"] = "login.Unknown app";
    data["android_package_name"] = "org.example.app";
    data["android_package_key"] = "AB:CD";
    reply = run("create_item", data);
    ASSERT_TRUE(reply.at("success").get<bool>()) << reply.dump();
    EXPECT_EQ(reply.at("item").at("title"), "");
    ItemCommandHooks hooks = ItemCommandServices::hooks();
    hooks.domainsForPackage = [](const std::string&, const std::string&) {
        return std::optional<std::vector<std::string>>(std::vector<std::string>{"app.example.org"});
    };
    ItemCommandServices::install(hooks);
    reply = run("create_item", data);
    urls.clear();
    for (const auto& field : reply.at("item").at("fields"))
        if (field.at("type") == "url")
            urls.push_back(dec(field.at("value").get<std::string>()));
    EXPECT_EQ(urls, std::vector<std::string>{"https://app.example.org"});
    EXPECT_EQ(reply.at("item").at("title"), "");

    data["uuid"] = "no-such.template";
    EXPECT_EQ(run("create_item", data).at("error"), "Template not found for the given UUID.");
    EXPECT_EQ(primary->itemManager()->getItemCount(), 0);
    EXPECT_TRUE(notices.notices.empty());
}

TEST_F(ItemEditCommandsTest, UpdateFieldsOnlyKeepsSenderTimesAndRetagsWithoutItemChange) {
    const auto uuid = login(primary, "Mail", "ann", "pw1", "https://mail.example.com");
    auto data = base(primary);
    auto item = getItem(uuid, primary).at("item");
    for (auto& field : item["fields"])
        if (field.at("item_field_uid") == 10) {
            field["value"] = enc("anne");
            field["updated_at"] = 1000;
            field["value_updated_at"] = 1000;
        }
    item["title"] = "Ignored";
    data["item"] = item;
    data["deferred_update"] = true;
    data["tags"] = {{"Mail"}};
    EXPECT_EQ(run("update_fields_only", data), (nlohmann::json{{"success", true}}));
    auto stored = primary->itemManager()->getItemForUuid(uuid);
    EXPECT_STREQ(stored->findFieldByUid(10)->getValue().c_str(), "anne");
    EXPECT_EQ(stored->findFieldByUid(10)->updated_at, 1000);
    EXPECT_EQ(stored->title, "Mail");
    EXPECT_EQ(tagTitles(primary, uuid), std::vector<std::string>{"Mail"});
    EXPECT_TRUE(notices.named("itemchanged").empty());
    ASSERT_EQ(notices.named("reload").size(), 1u);
    EXPECT_EQ(notices.named("reload")[0].type, "folder");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "updated");

    data["item"]["uuid"] = "no-such-item";
    EXPECT_EQ(run("update_fields_only", data).at("error"), "Unknown error or data malformed.");
}

TEST_F(ItemEditCommandsTest, DefaultIdentityItemComesFromTheProfile) {
    const struct {
        nlohmann::json profile;
        bool made;
        const char* first;
        const char* last;
        const char* email;
    } cases[] = {
        {{{"name", "Ann Marie Smith"}, {"email", "ann@example.com"}},
         true,
         "Ann",
         "Marie Smith",
         "ann@example.com"},
        {{{"email", "ann@example.com"}}, true, "", "", "ann@example.com"},
        {{{"name", "Ann"}}, true, "Ann", "", ""},
        {nlohmann::json::object(), false, "", "", ""},
    };
    for (const auto& c : cases) {
        AccountStatus::setRecord({{"profile", c.profile}});
        auto item = ItemProcessor::createDefaultIdentityItem(primary->getUuid(), "local");
        ASSERT_EQ(item != nullptr, c.made) << c.profile.dump();
        if (!item)
            continue;
        EXPECT_EQ(item->category, "identity");
        EXPECT_EQ(item->vault_uuid, primary->getUuid());
        EXPECT_STREQ(item->findFieldByUid(130)->getValue().c_str(), c.first) << c.profile.dump();
        EXPECT_STREQ(item->findFieldByUid(132)->getValue().c_str(), c.last) << c.profile.dump();
        EXPECT_STREQ(item->getFieldValueOfType("email").c_str(), c.email) << c.profile.dump();
    }
    AccountStatus::setRecord(nlohmann::json::object());
}

} // namespace
} // namespace Ovelin::Testing
