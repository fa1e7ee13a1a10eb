#pragma once

#include "commands/INMSubscriber.h"
#include "commands/NotificationManager.h"
#include "core/tests/support/TestHttpServer.h"
#include "foundation/Config.h"
#include "network/NetConfig.h"
#include "security/AuthManager.h"
#include "security/JsonUtils.h"
#include "security/SecureSettings.h"
#include "support/RemoteTestSupport.h"
#include "sync/cloud/SyncInfoHandler.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace OvelinTest {

// Records the notifications the core sends while a test runs.
class NoteRecorder : public Ovelin::INMSubscriber {
public:
    struct Note {
        std::string name, type, data, vault, team;
    };
    void handleNotification(const std::string& name, const std::string& type, const std::string& data,
                            const std::string& vault, const std::string& team) override {
        std::lock_guard lock(mutex);
        notes.push_back({name, type, data, vault, team});
    }
    std::vector<Note> named(const std::string& name) const {
        std::lock_guard lock(mutex);
        std::vector<Note> found;
        for (const Note& note : notes)
            if (note.name == name)
                found.push_back(note);
        return found;
    }

private:
    mutable std::mutex mutex;
    std::vector<Note> notes;
};

// A data root with open secure settings, an empty credential store and a
// notification recorder. The loopback HTTPS server is made on demand and
// trusted as the CA of every transfer.
class CloudBaseFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Ovelin::Config::instance().setRootPath(folder.path());
        ASSERT_TRUE(Ovelin::SecureSettings::instance().openOrCreate(nullptr));
        Ovelin::authManager().clear();
        Ovelin::NotificationManager::instance().addSubscriber(&notes);
    }

    void TearDown() override {
        Ovelin::NotificationManager::instance().removeSubscriber(&notes);
        Ovelin::authManager().clear();
        Ovelin::SecureSettings::instance().close();
        if (server)
            Ovelin::NetConfig::instance().initFromJSON(
                {{"proxy_info_object", {{"proxy_type", 0}}}, {"net_config_ca_cert_path", ""}});
    }

    Ovelin::Test::TestHttpServer& http() {
        if (!server) {
            server = std::make_unique<Ovelin::Test::TestHttpServer>(folder.path());
            Ovelin::NetConfig::instance().initFromJSON({{"proxy_info_object", {{"proxy_type", 0}}},
                                                        {"net_config_ca_cert_path", server->certificatePath()}});
        }
        return *server;
    }

    static Ovelin::secure_json secure(const nlohmann::json& value) { return Ovelin::JsonUtils::toSecureJson(value); }
    static nlohmann::json plain(const Ovelin::secure_json& value) { return Ovelin::JsonUtils::toPlainJson(value); }

    static void storeUserInfo(const nlohmann::json& userInfo, const std::string& vault,
                              const std::string& team = "local") {
        ASSERT_TRUE(Ovelin::SyncInfoHandler::setVaultUserInfo(secure(userInfo), vault, team));
    }
    static nlohmann::json userInfoOf(const std::string& vault, const std::string& team = "local") {
        return plain(Ovelin::SyncInfoHandler::getVaultUserInfo(vault, team));
    }

    TempFolder folder;
    NoteRecorder notes;
    std::unique_ptr<Ovelin::Test::TestHttpServer> server;
};

} // namespace OvelinTest
