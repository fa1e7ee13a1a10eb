#pragma once

#include "core/tests/support/TestHttpServer.h"

#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Ovelin::Test {

// Microsoft Graph as the team code meets it: answers are set per "METHOD target" (a key ending in
// "*" matches every target that begins with the rest), queued answers are used up first, and
// anything else is a Graph "itemNotFound". Every request is kept.
class FakeGraph {
public:
    static TestReply reply(int status, const nlohmann::json& body) {
        TestReply answer;
        answer.status = status;
        answer.reason = status < 400 ? "OK" : "Failed";
        answer.body = body.is_null() ? std::string() : body.dump();
        return answer;
    }
    static TestReply error(int status, const std::string& code, const std::string& message = "refused") {
        return reply(status, {{"error", {{"code", code}, {"message", message}}}});
    }

    void on(const std::string& key, TestReply answer) {
        std::lock_guard lock(mutex);
        routes[key] = std::move(answer);
    }
    void on(const std::string& key, int status, const nlohmann::json& body) { on(key, reply(status, body)); }
    // Answers once, before any answer set with on().
    void once(const std::string& key, TestReply answer) {
        std::lock_guard lock(mutex);
        queued[key].push_back(std::move(answer));
    }

    // Answers computed from the request, for keys that no fixed answer covers.
    void compute(const std::string& key, std::function<TestReply(const TestRequest&)> responder) {
        std::lock_guard lock(mutex);
        computed[key] = std::move(responder);
    }

    TestReply answer(const TestRequest& request) {
        std::lock_guard lock(mutex);
        seen.push_back(request);
        const std::string key = request.method + " " + request.target;
        for (const auto& [pattern, responder] : computed)
            if (matches(pattern, key))
                return responder(request);
        for (auto& [pattern, answers] : queued) {
            if (!answers.empty() && matches(pattern, key)) {
                TestReply first = answers.front();
                answers.pop_front();
                return first;
            }
        }
        if (auto found = routes.find(key); found != routes.end())
            return found->second;
        for (const auto& [pattern, answer] : routes)
            if (matches(pattern, key))
                return answer;
        return error(404, "itemNotFound", "The resource could not be found.");
    }

    std::vector<TestRequest> requests() const {
        std::lock_guard lock(mutex);
        return seen;
    }
    // "METHOD target" of every request, in order.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const TestRequest& request : requests())
            out.push_back(request.method + " " + request.target);
        return out;
    }
    std::size_t count(const std::string& prefix) const {
        std::size_t n = 0;
        for (const std::string& line : lines())
            n += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

private:
    static bool matches(const std::string& pattern, const std::string& key) {
        if (!pattern.empty() && pattern.back() == '*')
            return key.rfind(pattern.substr(0, pattern.size() - 1), 0) == 0;
        return pattern == key;
    }

    mutable std::mutex mutex;
    std::map<std::string, TestReply> routes;
    std::map<std::string, std::deque<TestReply>> queued;
    std::map<std::string, std::function<TestReply(const TestRequest&)>> computed;
    std::vector<TestRequest> seen;
};

// A Graph drive item of a folder.
inline nlohmann::json folderItem(const std::string& id, const std::string& name,
                                 const std::string& driveId = "D1") {
    return {{"id", id},
            {"name", name},
            {"size", 0},
            {"webUrl", "https://contoso.example/" + name},
            {"createdDateTime", "2024-03-01T10:00:00Z"},
            {"lastModifiedDateTime", "2024-03-02T10:00:00Z"},
            {"parentReference", {{"driveId", driveId}, {"id", "PARENT"}, {"path", "/drive/root:"}}},
            {"createdBy", {{"user", {{"email", "owner@contoso.example"}, {"displayName", "Owner"}}}}},
            {"folder", {{"childCount", 1}}}};
}

} // namespace Ovelin::Test
