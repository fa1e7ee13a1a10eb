#pragma once

#include "account/AccountServerApiHandler.h"
#include "account/OvelinServerSDK.h"
#include "commands/Core.h"
#include "core/tests/support/PlatformServicesStub.h"
#include "foundation/AccountServer.h"
#include "hub/AuxAuthHandler.h"
#include "hub/AuxServices.h"
#include "network/HttpRequest.h"
#include "network/HttpResponse.h"
#include "security/AccountStatus.h"
#include "security/AuthManager.h"
#include "security/JsonUtils.h"
#include "security/SecureSettings.h"
#include "support/CommandHarness.h"
#include "utils/PlatformUtils.h"
#include "utils/TimerRegistry.h"
#include "vault/Vault.h"
#include "vault/VaultTypes.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Ovelin::testing {

// Plays a server outside this machine: records every request and answers
// from a queue (500 "no answer prepared" once the queue is empty).
class FakeServer {
public:
    HttpResponse operator()(const HttpRequest& request) {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
        if (m_answers.empty())
            return HttpResponse(500, "no answer prepared");
        HttpResponse next = m_answers.front();
        m_answers.pop_front();
        return next;
    }
    void answer(int status, const std::string& body) {
        std::lock_guard lock(m_mutex);
        m_answers.emplace_back(status, body);
    }
    void answer(const nlohmann::json& body) { answer(200, body.dump()); }
    std::vector<HttpRequest> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    std::size_t count() const { return requests().size(); }
    void clearAnswers() {
        std::lock_guard lock(m_mutex);
        m_answers.clear();
    }
    HttpRequest last() const { return requests().back(); }
    nlohmann::json lastBody() const { return nlohmann::json::parse(last().getBody()); }

private:
    mutable std::mutex m_mutex;
    std::vector<HttpRequest> m_requests;
    std::deque<HttpResponse> m_answers;
};

// The desktop host's timer service: records each timer so that a test fires
// it when it chooses.
class RecordingTimers : public PlatformServicesStub {
public:
    void startTimer(const std::string& key, std::int32_t seconds) override {
        std::lock_guard lock(m_mutex);
        m_timers.emplace_back(key, seconds);
    }
    std::vector<std::pair<std::string, std::int32_t>> take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_timers, {});
    }
    // Fires every recorded timer; the delays they were armed with.
    std::vector<std::int32_t> fireAll() {
        std::vector<std::int32_t> delays;
        for (const auto& [key, seconds] : take()) {
            delays.push_back(seconds);
            TimerRegistry::instance().fire(key.c_str());
        }
        return delays;
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<std::string, std::int32_t>> m_timers;
};

constexpr const char* kHubUrl = "https://hub.acme.test/";
constexpr const char* kEmail = "me@acme.test";
constexpr const char* kAccountBase = "https://accounts.example.test/";

// A core on a temporary data root with an open secure settings store, the
// hub and the account server played by fakes, a settable clock and an
// account status record that names the organisation's hub.
class HubTest : public ::testing::Test {
protected:
    CommandHarness h;
    FakeServer hub;
    FakeServer account;
    std::int64_t clock = 1'800'000'000;
    RecordingTimers timers;
    AuxServices services;

    void SetUp() override {
        PlatformUtils::setServices(&timers);
        ASSERT_EQ(h.configure()["success"], true);
        ASSERT_EQ(h.createVault("primary", "pw")["success"], true);
        authManager().clear();
        AuxAuthHandler::setTransport([this](const HttpRequest& request) { return hub(request); });
        AuxAuthHandler::setClock([this] { return clock; });
        accountServerApi().setTransport([this](const HttpRequest& request) { return account(request); });
        AccountStatus::setRecord(statusWithHub(hubSection()));
        h.notices().take();
    }

    void TearDown() override {
        services.waitForTasks();
        AuxServices& shared = AuxServices::instance();
        shared.waitForTasks();
        shared.resetServices();
        shared.setAuthRequired(false);
        shared.setCertNoticeSent(false);
        shared.markHubConnected(false);
        AuxAuthHandler::setTransport(nullptr);
        AuxAuthHandler::setClock(nullptr);
        accountServerApi().setTransport(nullptr);
        accountServerApi().resetClient();
        AccountStatus::setRecord(nlohmann::json::object());
        authManager().clear();
        setAccountServerBaseUrl("");
        PlatformUtils::setServices(nullptr);
    }

    static nlohmann::json hubSection() {
        return {{"server_url", kHubUrl}, {"server_id", "hub-1"}, {"server_certificate_sha256_hash", "abc="}};
    }
    static nlohmann::json statusWithHub(const nlohmann::json& section) {
        nlohmann::json team = {{"name", "Acme"}};
        if (!section.is_null())
            team["aux_service"] = section;
        return {{"profile", {{"email", kEmail}}},
                {"provider", {{"team_id", "acme"}}},
                {"client_policies", {{"team_policy", {{"team", team}}}}}};
    }

    // Binds the account server client so that its authenticated calls run.
    void bindAccountServer() {
        setAccountServerBaseUrl(kAccountBase);
        const AuthID id(kAccountServerRemoteId, kEmail);
        secure_json tokens = secure_json::object();
        tokens["access_token"] = secure_string("account-access");
        tokens["refresh_token"] = secure_string("account-refresh");
        tokens["expires_in"] = static_cast<std::int64_t>(4'000'000'000);
        ASSERT_TRUE(authManager().setServerAuth(id, tokens));
        accountServerSdk().setAuthID(id, kAccountBase);
    }

    // Stores hub tokens as a completed sign-in leaves them.
    void storeTokens(std::int64_t expiresAt, std::int64_t refreshExpiresAt, const char* access = "access-1") {
        const nlohmann::json record = {{"access", access},
                                       {"expires_at", expiresAt},
                                       {"refresh", "refresh-1"},
                                       {"refresh_expires_at", refreshExpiresAt},
                                       {"hub_version", "2.0"}};
        SecureSettings::instance().setSecureValueForKey(AuxAuthHandler::kAuthTokenKey,
                                                        secure_string(record.dump().c_str()));
        authManager().setAuxAuthFromJson(AuthID(kAuxServerRemoteId, kEmail), JsonUtils::toSecureJson(record));
    }

    void storeSignInCode(std::int64_t expiresAt, const char* access = "code-1") {
        const nlohmann::json code = {{"access", access}, {"expires_at", expiresAt}};
        SecureSettings::instance().setSecureValueForKey(AuxAuthHandler::kJwtTokenKey,
                                                        secure_string(code.dump().c_str()));
    }

    static nlohmann::json tokenAnswer(std::int64_t expiresAt, const char* access = "access-2") {
        return {{"code", "success"},      {"error", false},
                {"access", access},       {"expires_at", expiresAt},
                {"refresh", "refresh-2"}, {"refresh_expires_at", expiresAt + 86400}};
    }

    static std::string stored(const char* key) {
        return SecureSettings::instance().getValueForKey(key, "<none>");
    }

    std::vector<std::string> noticeNames() { return h.notices().takeNames(); }

    // An open primary vault of the business team "acme" (the one that keeps
    // the user's keys), with a tiny work factor.
    std::shared_ptr<Vault> makeTeamPrimaryVault() {
        VaultParams params("team-primary", "acme");
        params.fileName = "vault";
        params.folder = h.rootPath() + "Teams/acme/team-primary/";
        params.name = "Acme";
        params.icon = "vault/v4";
        auto vault = std::make_shared<Vault>(params);
        const auto password = SecureMemory::makeSecureString("pw");
        EXPECT_TRUE(vault->create(params, *password, nullptr, 2, "aes-256-cbc", "pbkdf2"));
        return vault;
    }
};

} // namespace Ovelin::testing
