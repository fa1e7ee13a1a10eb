#pragma once

// Shared set-up of the entity command tests: a temporary data root with the
// core configured on it, the entity routes bound to the real dispatcher, real
// encrypted vaults registered with the team registry, and a recorder of the
// core's notifications and of the hooks the processors call.

#include "commands/CommandProcessor.h"
#include "commands/Core.h"
#include "commands/INMSubscriber.h"
#include "commands/NotificationManager.h"
#include "commands/TeamManager.h"
#include "vault/VaultManager.h"
#include "commands/entities/EntityServices.h"
#include "foundation/Config.h"
#include "vault/Vault.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace EntityTest {

struct Notice {
    std::string name, type, data, vaultUuid, teamId;
};

class NoticeRecorder : public Ovelin::INMSubscriber {
public:
    void handleNotification(const std::string& name, const std::string& type, const std::string& data,
                            const std::string& vaultUuid, const std::string& teamId) override {
        std::lock_guard<std::mutex> lock(mutex);
        notices.push_back({name, type, data, vaultUuid, teamId});
    }
    std::vector<Notice> named(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<Notice> out;
        for (const auto& n : notices)
            if (n.name == name)
                out.push_back(n);
        return out;
    }
    std::mutex mutex;
    std::vector<Notice> notices;
};

// What the processors asked of the outside services.
struct HookLog {
    std::vector<std::string> calls; // "name:argument"
    std::vector<std::tuple<std::string, std::string, int>> syncs;
    bool reminderPolicy = false;
    bool has(const std::string& call) const {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
};

class EntityFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name)
            if (c == '/')
                c = '_';
        root = std::filesystem::temp_directory_path() / ("ovelin-entity-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "tmp");
        std::filesystem::create_directories(root / "assets");
        Ovelin::Config::instance().init({{"root_path", rootText()},
                                         {"asset_path", rootText() + "assets/"},
                                         {"temp_path", rootText() + "tmp/"},
                                         {"logintemplate_path", rootText() + "logins.json"},
                                         {"device_name", "Test Device"}});
        Ovelin::Core::instance().setAppState(Ovelin::AppState::OPEN_UNLOCKED);
        Ovelin::NotificationManager::instance().addSubscriber(&recorder);

        Ovelin::EntityServices::Hooks hooks;
        hooks.scheduleSync = [this](const std::string& v, const std::string& t, int s) {
            log.syncs.emplace_back(v, t, s);
            return true;
        };
        hooks.logUsageEvent = [this](const std::string& n, int v) {
            log.calls.push_back("usage:" + n + "=" + std::to_string(v));
        };
        hooks.logUsageEventNow = [this](const std::string& n, const nlohmann::json& d) {
            log.calls.push_back("usage-now:" + n + " " + d.dump());
        };
        hooks.logAuditEvent = [this](const std::string& c, const std::string& a, const nlohmann::json& d) {
            log.calls.push_back("audit:" + c + ":" + a + (d.is_null() ? "" : " " + d.dump()));
        };
        hooks.refreshLoginCaches = [this](bool r) { log.calls.push_back(std::string("caches:") + (r ? "1" : "0")); };
        hooks.faviconEnabledChanged = [this](bool e) { log.calls.push_back(std::string("favicon:") + (e ? "1" : "0")); };
        hooks.autoPwnedCheckChanged = [this] { log.calls.push_back("pwned"); };
        hooks.disconnectClientByPath = [this](const std::string& p) {
            log.calls.push_back("disconnect-path:" + p);
            return true;
        };
        hooks.endPairedBrowserSessions = [this](const std::string& u) {
            log.calls.push_back("end-sessions:" + u);
            return true;
        };
        hooks.endAllPairedBrowserSessions = [this] { log.calls.push_back("end-all-sessions"); };
        hooks.isMasterPasswordReminderDisabled = [this] { return log.reminderPolicy; };
        hooks.logItemEvent = [this](const std::string& n, const std::string& t, const nlohmann::json& d) {
            log.calls.push_back("item-event:" + n + ":" + t + " " + d.dump());
        };
        Ovelin::EntityServices::install(std::move(hooks));
    }

    void TearDown() override {
        Ovelin::NotificationManager::instance().removeSubscriber(&recorder);
        Ovelin::EntityServices::install({});
        for (auto& vault : vaults)
            vault->close();
        vaults.clear();
        Ovelin::TeamManager::instance().clear();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    std::string rootText() const { return root.string() + "/"; }
    std::string file(const std::string& name) const { return (root / name).string(); }

    // A created, open vault of the team registry: the team's primary vault
    // ("primary" or "team-primary") or, once that exists, a secondary vault
    // with a canonical uuid.
    std::shared_ptr<Ovelin::Vault> createVault(const std::string& uuid, const std::string& teamId = "local",
                                               const Ovelin::SecureMemory::ByteArray* keyFile = nullptr,
                                               const std::string& password = "correct horse") {
        auto manager = Ovelin::TeamManager::instance().addTeam(teamId);
        EXPECT_TRUE(manager) << teamId;
        if (!manager)
            return nullptr;
        Ovelin::VaultParams p(uuid, teamId);
        p.fileName = "vault";
        p.name = "Home";
        p.icon = "vault/v4";
        auto secret = Ovelin::SecureMemory::makeSecureString(password.c_str());
        std::shared_ptr<Ovelin::Vault> vault =
            uuid == Ovelin::TeamManager::primaryVaultUuidFor(teamId) ? manager->createPrimaryVault(p, *secret, keyFile, 2)
                                                                     : manager->createVault(p, *secret, keyFile, 2);
        EXPECT_TRUE(vault) << "creating vault " << uuid;
        if (vault)
            vaults.push_back(vault);
        return vault;
    }

    // An item row of the vault's own item table.
    static void addItem(Ovelin::Vault& vault, const std::string& uuid, const std::string& category = "login",
                        int trashed = 0, int archived = 0) {
        bool ok = false;
        vault.executeWrite(
            [&](sqlite3* db) {
                const std::string sql = "INSERT INTO item(uuid,created_at,meta_updated_at,field_updated_at,title,"
                                        "subtitle,note,icon,category,template,trashed,archived,updated_at) VALUES('" +
                                        uuid + "',100,100,100,'Title','','','{}','" + category + "','login'," +
                                        std::to_string(trashed) + "," + std::to_string(archived) + ",100)";
                ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
            },
            true);
        ASSERT_TRUE(ok) << "item " << uuid;
    }
    static std::int64_t queryInt(Ovelin::Vault& vault, const std::string& sql) {
        std::int64_t value = -1;
        vault.executeRead([&](sqlite3* db) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW)
                value = sqlite3_column_int64(statement, 0);
            sqlite3_finalize(statement);
        });
        return value;
    }

    static nlohmann::json run(const std::string& type, const std::string& action, const nlohmann::json& data) {
        nlohmann::json command{{"type", type}, {"action", action}};
        if (!data.is_null())
            command["data"] = data;
        const std::string reply = Ovelin::CommandProcessor::processCommand(command.dump());
        return nlohmann::json::parse(reply);
    }

    static nlohmann::json runSecret(const std::string& action, const nlohmann::json& data, const char* secret) {
        nlohmann::json command{{"type", "master"}, {"action", action}, {"data", data}};
        std::unique_ptr<Ovelin::secure_string> handle;
        if (secret)
            handle = Ovelin::SecureMemory::makeSecureString(secret);
        return nlohmann::json::parse(Ovelin::CommandProcessor::processMasterSecure(command.dump(), handle));
    }

    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    static void writeFile(const std::string& path, const std::string& content) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
    }

    std::filesystem::path root;
    NoticeRecorder recorder;
    HookLog log;
    std::vector<std::shared_ptr<Ovelin::Vault>> vaults;
};

} // namespace EntityTest
