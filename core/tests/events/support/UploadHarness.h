#pragma once

#include "commands/TaskRegistry.h"
#include "core/tests/support/PlatformServicesStub.h"
#include "events/EventHubLink.h"
#include "network/HttpRequest.h"
#include "network/HttpResponse.h"
#include "utils/PlatformUtils.h"
#include "utils/TimerRegistry.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace OvelinEventsTest {

// Plays the organisation's hub: records every request and answers from a
// queue (500 "no answer prepared" once the queue is empty).
class FakeHub {
public:
    Ovelin::HttpResponse operator()(const Ovelin::HttpRequest& request) {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
        if (m_answers.empty())
            return Ovelin::HttpResponse(500, "no answer prepared");
        Ovelin::HttpResponse next = m_answers.front();
        m_answers.pop_front();
        return next;
    }
    void answer(int status, const std::string& body) {
        std::lock_guard lock(m_mutex);
        m_answers.emplace_back(status, body);
    }
    void answer(const nlohmann::json& body) { answer(200, body.dump()); }
    std::vector<Ovelin::HttpRequest> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    std::size_t count() const { return requests().size(); }
    nlohmann::json body(std::size_t i) const { return nlohmann::json::parse(requests().at(i).getBody()); }

private:
    mutable std::mutex m_mutex;
    std::vector<Ovelin::HttpRequest> m_requests;
    std::deque<Ovelin::HttpResponse> m_answers;
};

// The desktop host's timers: remembers each started timer so that a test
// fires it when it chooses.
class TimerHost : public Ovelin::testing::PlatformServicesStub {
public:
    TimerHost() { Ovelin::PlatformUtils::setServices(this); }
    ~TimerHost() override { Ovelin::PlatformUtils::setServices(nullptr); }

    void startTimer(const std::string& key, std::int32_t seconds) override {
        std::lock_guard lock(m_mutex);
        m_timers.emplace_back(key, seconds);
    }
    std::vector<std::pair<std::string, std::int32_t>> take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_timers, {});
    }
    // The delays of the timers started since the last call, in order.
    std::vector<std::int32_t> delays() {
        std::vector<std::int32_t> out;
        for (const auto& timer : take())
            out.push_back(timer.second);
        return out;
    }
    // Fires the timers started since the last call (cancelled ones do nothing).
    std::vector<std::int32_t> fireAll() {
        std::vector<std::int32_t> out;
        for (const auto& [key, seconds] : take()) {
            out.push_back(seconds);
            Ovelin::TimerRegistry::instance().fire(key.c_str());
        }
        return out;
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<std::string, std::int32_t>> m_timers;
};

// Stands in for the user-interface thread: task results queue up until the
// test runs them on its own thread.
class TaskPump {
public:
    TaskPump() {
        Ovelin::TaskRegistry::instance().setDispatcher([this](std::function<void()> delivery) {
            std::lock_guard lock(m_mutex);
            m_deliveries.push_back(std::move(delivery));
            m_ready.notify_all();
        });
    }
    ~TaskPump() { Ovelin::TaskRegistry::instance().setDispatcher(nullptr); }

    // Waits for the next finished task and delivers its result; false when
    // none finished in time.
    bool runNext(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::function<void()> delivery;
        {
            std::unique_lock lock(m_mutex);
            if (!m_ready.wait_for(lock, timeout, [this] { return !m_deliveries.empty(); }))
                return false;
            delivery = std::move(m_deliveries.front());
            m_deliveries.pop_front();
        }
        delivery();
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_deliveries;
};

constexpr const char* kHubUrl = "https://hub.acme.test/";

// The hub client as the uploads see it, played by fakes; restores the real
// binding afterwards.
class FakeHubLink {
public:
    FakeHub hub;
    int tokenFetches = 0;
    int chainSteps = 0;
    bool lastRequestFailed = false;
    bool accessDenied = false;
    bool hasTokens = true;
    bool hasAuth = true;
    std::vector<nlohmann::json> savedTokens;
    nlohmann::json summary = {{"team_slug", "acme"}, {"vault_count", 1}, {"vaults", nlohmann::json::array()}};

    FakeHubLink() : m_saved(Ovelin::EventHubLink::hooks()) {
        using Ovelin::EventHubLink;
        EventHubLink::Hooks h;
        h.serverData = [] {
            Ovelin::HubServerInfo data;
            data.serverUrl = kHubUrl;
            data.teamId = "acme";
            data.serverId = "hub-1";
            data.pinnedKey = Ovelin::secure_string("sha256//abc=");
            return data;
        };
        h.serverDataFromJson = [](const nlohmann::json& settings) {
            Ovelin::HubServerInfo data;
            data.serverUrl = settings.value("server_url", "");
            data.teamId = settings.value("team_id", "");
            return data;
        };
        h.authHeaders = [](int type) {
            return EventHubLink::Headers{
                {"Content-Type", "application/json"},
                {"Authorization", type == 1 ? "Bearer secured-1" : "Bearer access-1"}};
        };
        h.hasAuditTokens = [this] { return hasTokens; };
        h.hasHubAuth = [this] { return hasAuth; };
        h.saveAuditTokens = [this](const nlohmann::json& answer) {
            savedTokens.push_back(answer);
            return true;
        };
        h.perform = [this](const Ovelin::HttpRequest& request) { return hub(request); };
        h.fetchSecureToken = [this](bool) { ++tokenFetches; };
        h.lastRequestFailed = [this] { return lastRequestFailed; };
        h.isHubAccessDenied = [this] { return accessDenied; };
        // The hub audit worker's recipe: the answer body with "result".
        h.uploadAuditEvents = [this](const std::string& payload) {
            Ovelin::HttpRequest request;
            request.setUrl(std::string(kHubUrl) + "api/v1/audit/event/push/");
            request.setBody(payload);
            return hub(request).getBody();
        };
        h.uploadVaultAuditInfo = [this](const nlohmann::json& value) {
            Ovelin::HttpRequest request;
            request.setUrl(std::string(kHubUrl) + "api/v1/vault/summary/push/");
            request.setBody(value.dump());
            return nlohmann::json::parse(hub(request).getBody(), nullptr, false);
        };
        h.buildVaultsAuditSummary = [this] { return summary; };
        h.continueHubChain = [this] { ++chainSteps; };
        EventHubLink::install(std::move(h));
    }
    ~FakeHubLink() { Ovelin::EventHubLink::install(m_saved); }

private:
    Ovelin::EventHubLink::Hooks m_saved;
};

} // namespace OvelinEventsTest
