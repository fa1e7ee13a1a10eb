#pragma once

// A small WebDAV server on the loopback test server: folders and files in
// memory, HTTP Basic logins, PROPFIND (depth 1), MKCOL, PUT, GET and DELETE
// with the status codes real servers give. Failures can be scripted.

#include "core/tests/support/TestHttpServer.h"
#include "security/Base64.h"

#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace OvelinTest {

class WebDAVTestServer {
public:
    // Plain HTTP, or HTTPS with a certificate written into `certDirectory`.
    explicit WebDAVTestServer(const std::string& certDirectory = {})
        : m_server(certDirectory.empty() ? std::make_unique<Ovelin::Test::TestHttpServer>()
                                         : std::make_unique<Ovelin::Test::TestHttpServer>(certDirectory)) {
        m_folders.insert("/");
        m_server->setHandler([this](const Ovelin::Test::TestRequest& request) { return handle(request); });
    }

    Ovelin::Test::TestHttpServer& http() { return *m_server; }
    std::string origin() const { return m_server->origin(); }

    void setLogin(const std::string& user, const std::string& password) {
        std::lock_guard lock(m_mutex);
        m_user = user;
        m_password = password;
    }
    void addFolder(const std::string& path) {
        std::lock_guard lock(m_mutex);
        m_folders.insert(path);
    }
    void putFile(const std::string& path, const std::string& content) {
        std::lock_guard lock(m_mutex);
        m_files[path] = {content, ++m_clock};
    }
    bool hasFile(const std::string& path) const {
        std::lock_guard lock(m_mutex);
        return m_files.count(path) != 0;
    }
    bool hasFolder(const std::string& path) const {
        std::lock_guard lock(m_mutex);
        return m_folders.count(path) != 0;
    }
    std::string file(const std::string& path) const {
        std::lock_guard lock(m_mutex);
        auto found = m_files.find(path);
        return found == m_files.end() ? std::string() : found->second.content;
    }
    // The next `count` PUT requests fail with this status.
    void failPuts(int count, int status = 500) {
        std::lock_guard lock(m_mutex);
        m_failPuts = count;
        m_failStatus = status;
    }
    // Every request is answered with this status (0: serve normally).
    void answerEverything(int status, const std::string& body = {}) {
        std::lock_guard lock(m_mutex);
        m_forcedStatus = status;
        m_forcedBody = body;
    }

    // "METHOD target" of every request, in order.
    std::vector<std::string> calls() const {
        std::vector<std::string> lines;
        for (const auto& request : m_server->requests())
            lines.push_back(request.method + " " + request.target);
        return lines;
    }
    std::vector<Ovelin::Test::TestRequest> requests() const { return m_server->requests(); }

    // An HTTP date for the n-th change: distinct seconds from a fixed instant.
    static std::string httpDate(int n) {
        const std::time_t seconds = 1698832800 + n;
        std::tm parts{};
        gmtime_r(&seconds, &parts);
        char text[64];
        std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
        return text;
    }

private:
    struct File {
        std::string content;
        int changed = 0;
    };

    static std::string parentOf(const std::string& path) {
        std::string trimmed = path;
        if (trimmed.size() > 1 && trimmed.back() == '/')
            trimmed.pop_back();
        const std::size_t slash = trimmed.rfind('/');
        return slash == std::string::npos ? "/" : trimmed.substr(0, slash + 1);
    }

    static std::string folderEntry(const std::string& href) {
        return "<d:response><d:href>" + href +
               "</d:href><d:propstat><d:prop><d:resourcetype><d:collection/></d:resourcetype>"
               "<d:getlastmodified>" +
               httpDate(0) +
               "</d:getlastmodified></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat>" +
               "</d:response>";
    }
    static std::string fileEntry(const std::string& href, const File& file) {
        return "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop><d:resourcetype/>" +
               "<d:getcontentlength>" + std::to_string(file.content.size()) + "</d:getcontentlength>" +
               "<d:getetag>\"e" + std::to_string(file.changed) + "\"</d:getetag><d:getlastmodified>" +
               httpDate(file.changed) + "</d:getlastmodified></d:prop><d:status>HTTP/1.1 200 OK</d:status>" +
               "</d:propstat></d:response>";
    }

    Ovelin::Test::TestReply handle(const Ovelin::Test::TestRequest& request) {
        std::lock_guard lock(m_mutex);
        if (m_forcedStatus != 0)
            return {m_forcedStatus, "Scripted", {}, m_forcedBody};
        const std::string expected = "Basic " + Ovelin::Base64::encode((m_user + ":" + m_password).data(),
                                                                       m_user.size() + 1 + m_password.size());
        if (request.header("Authorization") != expected)
            return {401, "Unauthorized", {{"WWW-Authenticate", "Basic realm=\"dav\""}}, "<html>login</html>"};

        const std::string path = request.target.substr(0, request.target.find('?'));
        const bool folder = m_folders.count(path) != 0;
        auto file = m_files.find(path);
        const std::string& method = request.method;
        if (method == "PROPFIND") {
            std::string body;
            if (folder) {
                body = folderEntry(path);
                for (const std::string& child : m_folders)
                    if (child != path && parentOf(child) == path)
                        body += folderEntry(child);
                for (const auto& [name, content] : m_files)
                    if (parentOf(name) == path)
                        body += fileEntry(name, content);
            } else if (file != m_files.end()) {
                body = fileEntry(path, file->second);
            } else {
                return {404, "Not Found", {}, ""};
            }
            return {207,
                    "Multi-Status",
                    {{"Content-Type", "application/xml"}},
                    "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\">" + body + "</d:multistatus>"};
        }
        if (method == "MKCOL") {
            if (folder || file != m_files.end())
                return {405, "Method Not Allowed", {}, ""};
            if (m_folders.count(parentOf(path)) == 0)
                return {409, "Conflict", {}, ""};
            m_folders.insert(path);
            return {201, "Created", {}, ""};
        }
        if (method == "PUT") {
            if (m_failPuts > 0) {
                --m_failPuts;
                return {m_failStatus, "Scripted", {}, ""};
            }
            if (m_folders.count(parentOf(path)) == 0)
                return {409, "Conflict", {}, ""};
            m_files[path] = {request.body, ++m_clock};
            return {201, "Created", {}, ""};
        }
        if (method == "GET") {
            if (file == m_files.end())
                return {404, "Not Found", {}, ""};
            return {200, "OK", {}, file->second.content};
        }
        if (method == "DELETE") {
            if (file != m_files.end()) {
                m_files.erase(file);
                return {204, "No Content", {}, ""};
            }
            if (!folder)
                return {404, "Not Found", {}, ""};
            for (auto it = m_files.begin(); it != m_files.end();)
                it = it->first.rfind(path, 0) == 0 ? m_files.erase(it) : std::next(it);
            for (auto it = m_folders.begin(); it != m_folders.end();)
                it = it->rfind(path, 0) == 0 ? m_folders.erase(it) : std::next(it);
            return {204, "No Content", {}, ""};
        }
        return {405, "Method Not Allowed", {}, ""};
    }

    mutable std::mutex m_mutex;
    std::string m_user = "anna";
    std::string m_password = "s3cret";
    std::set<std::string> m_folders;
    std::map<std::string, File> m_files;
    int m_clock = 0;
    int m_failPuts = 0;
    int m_failStatus = 500;
    int m_forcedStatus = 0;
    std::string m_forcedBody;
    // Last: it stops serving before the state above goes.
    std::unique_ptr<Ovelin::Test::TestHttpServer> m_server;
};

} // namespace OvelinTest
