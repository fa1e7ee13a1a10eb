#pragma once

// A small Google Drive on the loopback server for the Google Drive tests: the
// files of an application-data folder, the search, metadata, download,
// multipart creation, media update and delete requests, the about request and
// the token endpoint. Tests replace single answers through `override`.

#include "core/tests/support/TestHttpServer.h"
#include "foundation/Config.h"
#include "security/AuthManager.h"
#include "sync/cloud/AuthInfo.h"
#include "sync/cloud/CloudSettings.h"
#include "url/Url.h"
#include "utils/DateUtils.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace OvelinTest {

using Ovelin::Test::TestReply;
using Ovelin::Test::TestRequest;

struct DriveFile {
    std::string id;
    std::string name;
    std::string parent;
    std::string mimeType = "application/octet-stream";
    std::string content;
    std::int64_t modified = 0;
    nlohmann::json properties = nlohmann::json::object();
};

// The path and the decoded query of a request target.
struct Target {
    std::string path;
    std::map<std::string, std::string> query;
    std::vector<std::string> keys; // in order
};

inline Target splitTarget(const std::string& target) {
    Ovelin::Url url("http://127.0.0.1" + target);
    Target out;
    out.path = url.path();
    for (const auto& entry : url.query()) {
        out.query.emplace(entry.key, entry.value);
        out.keys.push_back(entry.key);
    }
    return out;
}

inline std::string isoTime(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &tm);
    return text;
}

class FakeDrive {
public:
    using Override = std::function<std::optional<TestReply>(const TestRequest&)>;

    FakeDrive() {
        server.setHandler([this](const TestRequest& request) { return handle(request); });
    }

    // Points the Google endpoints of the configuration at this server.
    void configure() {
        auto& config = Ovelin::Config::instance();
        config.setSetting(Ovelin::CloudSettings::kGoogleDriveApiUrl, server.origin() + "/drive/v3/");
        config.setSetting(Ovelin::CloudSettings::kGoogleUploadUrl, server.origin() + "/upload/drive/v3/");
        config.setSetting(Ovelin::CloudSettings::kGoogleTokenUrl, server.origin() + "/oauth2/v4/token");
        config.setSetting(Ovelin::CloudSettings::kGoogleAuthUrl,
                          "https://accounts.example.test/o/oauth2/auth");
    }

    DriveFile& add(const std::string& name, const std::string& content,
                   const std::string& mimeType = "application/octet-stream",
                   const std::string& parent = "appDataFolder") {
        std::lock_guard lock(mutex);
        DriveFile file;
        file.id = "id" + std::to_string(++nextId);
        file.name = name;
        file.parent = parent;
        file.mimeType = mimeType;
        file.content = content;
        file.modified = ++clock;
        return files[file.id] = file;
    }

    std::optional<DriveFile> byName(const std::string& name) {
        std::lock_guard lock(mutex);
        std::optional<DriveFile> newest;
        for (const auto& [id, file] : files)
            if (file.name == name && (!newest || file.modified > newest->modified))
                newest = file;
        return newest;
    }

    std::size_t size() {
        std::lock_guard lock(mutex);
        return files.size();
    }

    // Requests the server received, optionally only those whose path starts with `prefix`.
    std::vector<TestRequest> requests(const std::string& prefix = "") const {
        std::vector<TestRequest> out;
        for (const TestRequest& r : server.requests())
            if (splitTarget(r.target).path.rfind(prefix, 0) == 0)
                out.push_back(r);
        return out;
    }

    Ovelin::Test::TestHttpServer server;
    Override override;
    std::atomic<int> tokenRequests{0};
    // The token endpoint's answer.
    TestReply tokenReply{200, "OK", {}, R"({"access_token":"fresh-access","expires_in":3600})"};
    nlohmann::json user = {{"user", {{"displayName", "Ann Lee"}, {"emailAddress", "ann@example.com"}}}};

private:
    static TestReply json(int status, const nlohmann::json& body) {
        return TestReply{
            status, status == 200 ? "OK" : "Status", {{"Content-Type", "application/json"}}, body.dump()};
    }

    nlohmann::json meta(const DriveFile& file) const {
        return {{"kind", "drive#file"},
                {"id", file.id},
                {"name", file.name},
                {"mimeType", file.mimeType},
                {"size", std::to_string(file.content.size())},
                {"md5Checksum", "md5-" + file.id},
                {"trashed", false},
                {"parents", nlohmann::json::array({file.parent})},
                {"modifiedTime", isoTime(1'700'000'000 + file.modified)},
                {"capabilities", {{"canDownload", true}}},
                {"properties", file.properties}};
    }

    static std::string between(const std::string& text, const std::string& from, const std::string& to) {
        const auto start = text.find(from);
        if (start == std::string::npos)
            return {};
        const auto end = text.find(to, start + from.size());
        return end == std::string::npos ? std::string()
                                        : text.substr(start + from.size(), end - start - from.size());
    }

    TestReply handle(const TestRequest& request) {
        if (override) {
            if (auto reply = override(request))
                return *reply;
        }
        const Target target = splitTarget(request.target);
        std::lock_guard lock(mutex);
        if (target.path == "/oauth2/v4/token") {
            ++tokenRequests;
            return tokenReply;
        }
        if (target.path == "/drive/v3/about")
            return json(200, user);
        if (target.path == "/drive/v3/files/" && request.method == "GET") {
            // "'<parent>' in parents[ and name = '<name>'] and trashed = false "
            const std::string q = target.query.count("q") ? target.query.at("q") : std::string();
            const std::string parent = between(q, "'", "' in parents");
            const bool byName = q.find(" and name = '") != std::string::npos;
            std::string name = between(q, " and name = '", "' and trashed");
            std::string unescaped;
            for (std::size_t i = 0; i < name.size(); ++i)
                unescaped += name[i] == '\\' && i + 1 < name.size() ? name[++i] : name[i];
            std::vector<DriveFile> found;
            for (const auto& [id, file] : files)
                if (file.parent == parent && (!byName || file.name == unescaped))
                    found.push_back(file);
            std::sort(found.begin(), found.end(),
                      [](const DriveFile& a, const DriveFile& b) { return a.modified > b.modified; });
            nlohmann::json list = nlohmann::json::array();
            for (const DriveFile& file : found)
                list.push_back(meta(file));
            return json(200, {{"kind", "drive#fileList"}, {"files", list}});
        }
        if (target.path == "/drive/v3/files/" && request.method == "POST") {
            const auto folder = nlohmann::json::parse(request.body, nullptr, false);
            if (folder.is_discarded() || !folder.is_object())
                return json(400, {{"error", {{"message", "bad folder body"}}}});
            DriveFile file;
            file.id = "id" + std::to_string(++nextId);
            file.name = folder.value("name", "");
            file.parent = folder.value("parents", nlohmann::json::array({""}))[0].get<std::string>();
            file.mimeType = folder.value("mimeType", "");
            file.properties = folder.value("properties", nlohmann::json::object());
            file.modified = ++clock;
            files[file.id] = file;
            return json(
                200,
                {{"kind", "drive#file"}, {"id", file.id}, {"name", file.name}, {"mimeType", file.mimeType}});
        }
        if (target.path.rfind("/drive/v3/files/", 0) == 0) {
            const std::string id = target.path.substr(std::string("/drive/v3/files/").size());
            auto file = files.find(id);
            if (file == files.end())
                return json(
                    404, {{"error",
                           {{"code", 404}, {"message", "File not found: " + id}, {"status", "NOT_FOUND"}}}});
            if (request.method == "DELETE") {
                files.erase(file);
                return TestReply{204, "No Content", {}, ""};
            }
            if (target.query.count("alt"))
                return TestReply{
                    200, "OK", {{"Content-Type", "application/octet-stream"}}, file->second.content};
            return json(200, meta(file->second));
        }
        if (target.path == "/upload/drive/v3/files" && request.method == "POST") {
            const std::string& body = request.body;
            const std::string head = between(body, "charset=UTF-8\n\n", "\n--ovelin_boundary\n\n");
            const auto metadata = nlohmann::json::parse(head, nullptr, false);
            if (metadata.is_discarded())
                return json(400, {{"error", {{"message", "bad multipart body"}}}});
            const auto start =
                body.find("\n--ovelin_boundary\n\n") + std::string("\n--ovelin_boundary\n\n").size();
            const auto end = body.rfind("\n--ovelin_boundary--\n\n");
            DriveFile file;
            file.id = "id" + std::to_string(++nextId);
            file.name = metadata.value("name", "");
            file.parent = metadata.value("parents", nlohmann::json::array({""}))[0].get<std::string>();
            file.content = body.substr(start, end - start);
            file.modified = ++clock;
            files[file.id] = file;
            return json(200, meta(file));
        }
        if (target.path.rfind("/upload/drive/v3/files/", 0) == 0 && request.method == "PATCH") {
            const std::string id = target.path.substr(std::string("/upload/drive/v3/files/").size());
            auto file = files.find(id);
            if (file == files.end())
                return json(404, {{"error", {{"message", "File not found"}}}});
            file->second.content = request.body;
            file->second.modified = ++clock;
            return json(200, meta(file->second));
        }
        return json(400, {{"error", {{"message", "unexpected " + request.method + " " + request.target}}}});
    }

    std::mutex mutex;
    std::map<std::string, DriveFile> files;
    int nextId = 0;
    std::int64_t clock = 0;
};

// Tokens for an account, valid for `seconds` from now.
inline Ovelin::AuthInfo tokensValidFor(std::int64_t seconds, const char* access = "access-1",
                                       const char* refresh = "refresh-1") {
    Ovelin::AuthInfo info;
    info.oauth = Ovelin::OAuthTokens(
        Ovelin::secure_string(access), Ovelin::secure_string(refresh),
        static_cast<std::uint64_t>(static_cast<std::int64_t>(Ovelin::currentTimeSeconds()) + seconds), false);
    return info;
}

} // namespace OvelinTest
