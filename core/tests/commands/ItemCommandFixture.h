#pragma once

// Shared fixture of the item command tests: real encrypted vaults registered
// with the team registry, the real dispatcher with the item router bound, a
// standard template set of every category the tests use, and a subscriber
// that records every notification.

#include "core/tests/support/PlatformServicesStub.h"
#include "core/tests/support/RegisteredVault.h"
#include "commands/CommandProcessor.h"
#include "commands/Core.h"
#include "commands/INMSubscriber.h"
#include "commands/NotificationManager.h"
#include "commands/TeamManager.h"
#include "commands/items/ItemCommandServices.h"
#include "commands/items/ItemProcessor.h"
#include "foundation/Config.h"
#include "items/Item.h"
#include "items/ItemManager.h"
#include "items/ItemParser.h"
#include "security/MemoryCipher.h"
#include "url/UrlUtils.h"
#include "utils/DateUtils.h"
#include "utils/IPlatformServices.h"
#include "utils/PlatformUtils.h"
#include "vault/StandardTemplates.h"
#include "vault/Vault.h"
#include "vault/VaultManager.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace Ovelin::Testing {

struct Notice {
    std::string name;
    std::string type;
    nlohmann::json data;
    std::string vaultUuid;
    std::string teamId;
};

class RecordingSubscriber : public INMSubscriber {
public:
    void handleNotification(const std::string& name, const std::string& type, const std::string& data,
                            const std::string& vaultUuid, const std::string& teamId) override {
        nlohmann::json parsed = nlohmann::json::parse(data, nullptr, false);
        notices.push_back(
            {name, type, parsed.is_discarded() ? nlohmann::json(data) : parsed, vaultUuid, teamId});
    }
    std::vector<Notice> named(const std::string& name) const {
        std::vector<Notice> found;
        for (const auto& notice : notices)
            if (notice.name == name)
                found.push_back(notice);
        return found;
    }
    std::vector<Notice> notices;
};

using AddressHost = Ovelin::testing::AddressHostStub;

// One field of a test item: uid, type, plain value.
struct TestField {
    int uid;
    std::string type;
    std::string value;
};

class ItemCommandFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = std::filesystem::temp_directory_path() /
                 ("ovelin-itemcmd-" + std::to_string(::getpid()) + "-" + generateUuid());
        std::filesystem::create_directories(m_root);
        writeTemplates();
        Core::instance().setAppState(AppState::OPEN_UNLOCKED);
        Config::instance().setRootPath(m_root.string() + "/");
        TeamManager::instance().clear();
        ItemCommandServices::reset();
        ItemProcessor::bind(Core::instance().commandRouter());
        NotificationManager::instance().addSubscriber(&notices);
        PlatformUtils::setServices(&m_host);
        primary = makeVault("primary", "local");
        second = makeVault("2b1f0c3e-4a5d-4e6f-8a9b-0c1d2e3f4a5b", "local");
    }

    void TearDown() override {
        NotificationManager::instance().removeSubscriber(&notices);
        PlatformUtils::setServices(nullptr);
        TeamManager::instance().clear();
        ItemCommandServices::reset();
        primary.reset();
        second.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    std::shared_ptr<Vault> makeVault(const std::string& uuid, const std::string& teamId) {
        return Ovelin::testing::makeRegisteredVault(uuid, teamId);
    }

    // The reply of one command through the real dispatcher.
    nlohmann::json run(const std::string& action, const nlohmann::json& data) {
        const nlohmann::json request = {{"type", "item"}, {"action", action}, {"data", data}};
        return nlohmann::json::parse(CommandProcessor::processCommand(request.dump()));
    }

    static std::string enc(const std::string& plain) {
        return MemoryCipher::instance().encrypt(secure_string(plain.c_str()));
    }
    static std::string dec(const std::string& hex) {
        auto plain = MemoryCipher::instance().decryptToSecureString(hex);
        return plain ? std::string(plain->c_str()) : std::string();
    }

    // The item JSON an editor would send for a new item.
    static nlohmann::json itemJson(const std::shared_ptr<Vault>& vault, const std::string& uuid,
                                   const std::string& title, const std::string& category,
                                   const std::string& templateId, const std::vector<TestField>& fields) {
        nlohmann::json list = nlohmann::json::array();
        int order = 1;
        for (const auto& field : fields)
            list.push_back({{"item_field_uid", field.uid},
                            {"label", field.type},
                            {"type", field.type},
                            {"orde", order++},
                            {"sensitive", field.type == "password" ? 1 : 0},
                            {"value", field.value.empty() ? std::string() : enc(field.value)}});
        return {{"title", title},
                {"uuid", uuid},
                {"vault_uuid", vault->getUuid()},
                {"team_id", vault->getTeamId()},
                {"template", templateId},
                {"category", category},
                {"fields", list}};
    }

    // Stores an item straight through the vault's item store.
    std::string store(const std::shared_ptr<Vault>& vault, const std::string& title,
                      const std::string& category, const std::vector<TestField>& fields,
                      const std::string& uuid = generateUuid()) {
        std::string error;
        auto item = ItemParser::parseItemJSON(
            itemJson(vault, uuid, title, category, category + ".default", fields), error);
        EXPECT_TRUE(item) << error;
        EXPECT_TRUE(vault->itemManager()->addItem(item)) << vault->itemManager()->getLastError();
        return uuid;
    }

    std::string login(const std::shared_ptr<Vault>& vault, const std::string& title, const std::string& user,
                      const std::string& password, const std::string& url) {
        return store(vault, title, "login",
                     {{10, "username", user}, {11, "password", password}, {12, "url", url}});
    }

    // One item of every standard category, keyed by the category id.
    std::map<std::string, std::string> fillEveryCategory(const std::shared_ptr<Vault>& vault) {
        std::map<std::string, std::string> uuids;
        uuids["login"] = login(vault, "Mail", "ann", "pw-mail", "https://mail.example.com");
        uuids["creditcard"] = store(vault, "Visa", "creditcard", {{20, "card_number", "4111111111111111"}});
        uuids["identity"] =
            store(vault, "Ann", "identity", {{130, "text", "Ann"}, {30, "email", "ann@example.com"}});
        uuids["note"] = store(vault, "Memo", "note", {});
        uuids["password"] = store(vault, "Router", "password", {{50, "password", "pw-router"}});
        uuids["finance"] =
            store(vault, "Savings", "finance", {{60, "text", "DE44 5001"}, {61, "password", "1234"}});
        uuids["license"] = store(vault, "Editor", "license", {{70, "text", "KEY-1234"}});
        uuids["travel"] = store(vault, "Passport", "travel", {{80, "text", "X1234567"}});
        uuids["computer"] =
            store(vault, "Server", "computer",
                  {{90, "text", "db.internal"}, {91, "username", "root"}, {92, "password", "pw-db"}});
        uuids["misc"] = store(vault, "Locker", "misc", {{95, "text", "42"}});
        return uuids;
    }

    std::vector<std::string> uuidsOf(const NativeItemList& list) {
        std::vector<std::string> uuids;
        for (const auto& item : list.items)
            uuids.push_back(item.uuid);
        return uuids;
    }

    RecordingSubscriber notices;
    std::shared_ptr<Vault> primary;
    std::shared_ptr<Vault> second;

private:
    void writeTemplates() {
        auto category = [](const std::string& uid, const std::vector<nlohmann::json>& fields) {
            nlohmann::json fieldList = nlohmann::json::array();
            for (const auto& field : fields)
                fieldList.push_back(field);
            return nlohmann::json{{"icon", {{"font-id", 1}}},
                                  {"name", uid},
                                  {"uid", uid},
                                  {"items",
                                   {{{"icon", {{"id", 1}}},
                                     {"name", uid + " item"},
                                     {"uid", uid + ".default"},
                                     {"fields", fieldList}}}}};
        };
        auto field = [](const std::string& uid, const std::string& label, const std::string& type,
                        bool sensitive) {
            return nlohmann::json{{"uid", uid},
                                  {"label", label},
                                  {"type", type},
                                  {"sensitive", sensitive},
                                  {"form-id", nullptr}};
        };
        // The ten standard categories the shipped templates define.
        const nlohmann::json file = nlohmann::json::array(
            {category("login",
                      {field("10", "Username", "username", false), field("11", "Password", "password", true),
                       field("12", "Website", "url", false)}),
             category("creditcard", {field("20", "Number", "card_number", true)}),
             category("identity",
                      {field("130", "First name", "text", false), field("132", "Last name", "text", false),
                       field("30", "Email", "email", false)}),
             category("note", {}), category("password", {field("50", "Password", "password", true)}),
             category("finance",
                      {field("60", "Account", "text", false), field("61", "PIN", "password", true)}),
             category("license", {field("70", "Key", "text", true)}),
             category("travel", {field("80", "Number", "text", false)}),
             category("computer", {field("90", "Host", "text", false), field("91", "User", "username", false),
                                   field("92", "Password", "password", true)}),
             category("misc", {field("95", "Text", "text", false)})});
        const auto path = m_root / "templates.json";
        std::ofstream(path) << file.dump();
        StandardTemplates::instance().load(path.string());
    }

    std::filesystem::path m_root;
    AddressHost m_host;
};

} // namespace Ovelin::Testing
