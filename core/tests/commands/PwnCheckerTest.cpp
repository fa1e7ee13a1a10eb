#include "pwn/PwnChecker.h"
#include "pwn/PwnCheckerController.h"

#include "commands/Core.h"
#include "items/Item.h"
#include "items/ItemManager.h"
#include "security/MemoryCipher.h"
#include "security/SecureSettings.h"
#include "support/CommandHarness.h"
#include "vault/Vault.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

namespace Ovelin {
namespace {

using testing::CommandHarness;
using testing::Notice;

// SHA-1 of "password" and of "correct horse battery staple", lower-case hex.
constexpr const char* kWeakDigest = "5baa61e4c9b93f3f0682250b6cf8331b7ee68fd8";
constexpr const char* kWeakLine = "1E4C9B93F3F0682250B6CF8331B7EE68FD8:3861493";

// A small HTTP server on the loopback interface that plays the range service:
// it records the requested paths and answers every request with one body.
class RangeServer {
public:
    RangeServer() {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        socklen_t length = sizeof(address);
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        ::listen(m_socket, 64);
        m_thread = std::thread([this] { serve(); });
    }
    ~RangeServer() {
        m_stopping = true;
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
        m_thread.join();
    }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/range/"; }
    void setBody(const std::string& body) {
        std::lock_guard lock(m_mutex);
        m_body = body;
    }
    std::vector<std::string> paths() {
        std::lock_guard lock(m_mutex);
        return m_paths;
    }

private:
    void serve() {
        while (!m_stopping) {
            const int client = ::accept(m_socket, nullptr, nullptr);
            if (client < 0)
                return;
            std::string request;
            char buffer[2048];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const auto got = ::recv(client, buffer, sizeof(buffer), 0);
                if (got <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            std::string body;
            {
                std::lock_guard lock(m_mutex);
                const auto start = request.find(' ') + 1;
                m_paths.push_back(request.substr(start, request.find(' ', start) - start));
                body = m_body;
            }
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                      "\r\nConnection: close\r\n\r\n" + body;
            ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }

    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::string m_body;
    std::vector<std::string> m_paths;
};

TEST(PwnRangeTest, AnswersAreMatchedOnTheUpperCaseSuffix) {
    Pwn::HIPBPwnChecker checker;
    struct Case {
        const char* digest;
        const char* body;
        bool found;
        int count;
    };
    const std::vector<Case> cases = {
        {kWeakDigest, "0018A45C4D1DEF81644B54AB7F969B88D65:1\r\n1E4C9B93F3F0682250B6CF8331B7EE68FD8:42\r\n", true, 42},
        {kWeakDigest, "0018A45C4D1DEF81644B54AB7F969B88D65:1\n", false, 0},
        {kWeakDigest, "1E4C9B93F3F0682250B6CF8331B7EE68FD8\n", true, 0},
        {kWeakDigest, "1E4C9B93F3F0682250B6CF8331B7EE68FD8:lots\n", true, 0},
        {kWeakDigest, "1E4C9B93F3F0682250B6CF8331B7EE68FD8:99999999999\n", true, 0},
        {kWeakDigest, "", false, 0},
        {"5baa6", "ANYTHING:7\n", true, 7},
        {"5baa", "ANYTHING:7\n", false, 0},
    };
    for (const auto& c : cases) {
        const auto [found, count] = checker.parseHttpResponse(c.digest, c.body);
        EXPECT_EQ(found, c.found) << c.digest << " / " << c.body;
        EXPECT_EQ(count, c.count) << c.digest << " / " << c.body;
    }
    // A failed transfer keeps whatever body came and answers the failure form.
    EXPECT_EQ(checker.makeResult(kWeakDigest, {"partial", 7}),
              nlohmann::json({{"success", false}, {"error", true}, {"error_code", 7}, {"error_message", "partial"}}));
}

TEST(PwnRangeTest, BatchesHoldAtMostAHundredDigests) {
    Pwn::HashesByVault pending;
    for (int i = 0; i < 150; ++i)
        pending[{"a", "local"}].insert("digest-a-" + std::to_string(i));
    for (int i = 0; i < 70; ++i)
        pending[{"b", "local"}].insert("digest-b-" + std::to_string(i));
    std::size_t moved = 0;
    int batches = 0;
    while (!pending.empty()) {
        const auto batch = Pwn::HIPBPwnChecker::takeBatch(pending);
        std::size_t size = 0;
        for (const auto& [key, digests] : batch)
            size += digests.size();
        EXPECT_LE(size, 100u);
        moved += size;
        ++batches;
    }
    EXPECT_EQ(moved, 220u);
    EXPECT_EQ(batches, 3);
}

class PwnCheckerTest : public ::testing::Test {
protected:
    CommandHarness h;
    RangeServer server;

    void SetUp() override {
        h.configure();
        ASSERT_EQ(h.createVault("primary", "pw")["success"], true);
        Pwn::HIPBPwnChecker::setRangeBaseUrl(server.baseUrl());
        h.notices().take();
    }
    void TearDown() override {
        h.core().pwnCheckerController().waitForTasks();
        Pwn::HIPBPwnChecker::setRangeBaseUrl("https://api.pwnedpasswords.com/range/");
    }

    Pwn::PwnCheckerController& controller() { return h.core().pwnCheckerController(); }
    std::shared_ptr<Vault> primary() { return h.core().teamManager().getVault("primary", "local"); }

    void addLogin(const std::string& uuid, const std::string& password) {
        ASSERT_EQ(h.addItem(uuid, "login", {{"password", password}})["success"], true);
    }

    std::vector<Notice> auditNotices() {
        controller().waitForTasks();
        std::vector<Notice> found;
        for (auto& notice : h.notices().take())
            if (notice.type == "audit" || notice.name == "alert_pwned_found")
                found.push_back(notice);
        return found;
    }

    nlohmann::json status() {
        return h.send("audit", "get_pwned_status", {{"vault_uuid", "all"}, {"team_id", "all-teams"}});
    }
};

TEST_F(PwnCheckerTest, AutomaticCheckMarksCompromisedPasswordsAndReports) {
    addLogin("aaaaaaaa-0000-4000-8000-000000000001", "password");
    addLogin("aaaaaaaa-0000-4000-8000-000000000002", "password");
    addLogin("aaaaaaaa-0000-4000-8000-000000000003", "a long and unusual phrase");
    server.setBody(std::string("0018A45C4D1DEF81644B54AB7F969B88D65:1\r\n") + kWeakLine + "\r\n");
    h.notices().take();

    // Off until the user turns it on; turning it on checks every vault at once.
    EXPECT_FALSE(controller().isAutoCheckEnabled());
    ASSERT_EQ(h.send("settings", "set_string_for_key",
                     {{"key", "SP_AUTO_PWNED_PASSWORD_CHECKER_ENABLED"}, {"value", "1"}})["success"],
              true);
    auto notices = auditNotices();
    std::vector<std::string> names;
    for (const auto& notice : notices)
        names.push_back(notice.name);
    EXPECT_EQ(names, (std::vector<std::string>{"pwned_checker_started", "alert_pwned_found", "pwn_check_finished"}));
    EXPECT_EQ(nlohmann::json::parse(notices.back().data), nlohmann::json({{"pwned_count", 2}}));
    // One request per distinct password, five hex characters each.
    auto paths = server.paths();
    std::sort(paths.begin(), paths.end());
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_TRUE(std::find(paths.begin(), paths.end(), "/range/5baa6") != paths.end());

    const auto reply = status();
    EXPECT_EQ(reply["totalCount"], 3);
    EXPECT_EQ(reply["pwnedFieldsCount"], 2);
    EXPECT_EQ(reply["pwnedCount"], reply["pwnedItemsCount"]);
    EXPECT_EQ(reply["isRunning"], false);
    EXPECT_EQ(reply["success"], true);

    // Everything is checked now: a retry sends nothing and finds nothing.
    ASSERT_EQ(h.send("audit", "retry_all_pwned")["success"], true);
    notices = auditNotices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(notices.back().data), nlohmann::json({{"pwned_count", 0}}));
    EXPECT_EQ(server.paths().size(), 2u);
}

TEST_F(PwnCheckerTest, UnreachableServiceIsReportedAndLeavesFieldsUnchecked) {
    addLogin("aaaaaaaa-0000-4000-8000-000000000004", "password");
    // Nothing listens on port 9 of the loopback interface.
    Pwn::HIPBPwnChecker::setRangeBaseUrl("http://127.0.0.1:9/range/");
    SecureSettings::instance().setIntValueForKey("SP_AUTO_PWNED_PASSWORD_CHECKER_ENABLED", 1);
    h.notices().take();
    controller().updateAutoCheckSetting();
    auto notices = auditNotices();
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back().name, "pwn_check_error");
    EXPECT_EQ(nlohmann::json::parse(notices.back().data), nlohmann::json({{"error_code", 7}}));
    auto reply = status();
    EXPECT_EQ(reply["isInError"], true);
    EXPECT_EQ(reply["errorCode"], 7);
    EXPECT_EQ(reply["pwnedFieldsCount"], 0);
    EXPECT_EQ(primary()->itemManager()->getHashesForNonPwnedItems(-1, 0).size(), 1u);

    // The single check of that field answers the failure through its notification.
    ASSERT_EQ(h.send("audit", "check_pwned",
                     {{"vault_uuid", "primary"},
                      {"team_id", "local"},
                      {"uuid", "aaaaaaaa-0000-4000-8000-000000000004"},
                      {"item_field_uid", 11}})["success"],
              true);
    notices = auditNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].name, "pwnd_result");
    const auto data = nlohmann::json::parse(notices[0].data);
    EXPECT_EQ(data["error"], true);
    EXPECT_EQ(data["details"]["item_field_uid"], 11);
}

TEST_F(PwnCheckerTest, SingleChecksAndCommandErrors) {
    server.setBody(std::string(kWeakLine) + "\n");
    auto pwned = h.master("check_password_pwned", nlohmann::json::object(), "password");
    EXPECT_EQ(pwned, nlohmann::json({{"isPasswordPwned", true}, {"error", false}, {"success", true}}));
    auto clean = h.master("check_password_pwned", nlohmann::json::object(), "an unusual phrase");
    EXPECT_EQ(clean["isPasswordPwned"], false);
    EXPECT_EQ(h.master("check_password_pwned", nlohmann::json::object(), "")["success"], false);

    // A single item check stores its verdict and announces it.
    addLogin("aaaaaaaa-0000-4000-8000-000000000005", "password");
    h.notices().take();
    h.send("audit", "check_pwned",
           {{"vault_uuid", "primary"},
            {"team_id", "local"},
            {"uuid", "aaaaaaaa-0000-4000-8000-000000000005"},
            {"item_field_uid", 11}});
    const auto notices = auditNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(notices[0].data)["isPasswordPwned"], true);
    EXPECT_EQ(primary()->itemManager()->getPwnedPasswordFieldCount(), 1);

    EXPECT_EQ(h.send("audit", "get_pwned_status", {{"vault_uuid", ""}, {"team_id", ""}})["error"],
              "teamID is empty in data");
    EXPECT_EQ(h.send("audit", "get_pwned_status", {{"vault_uuid", ""}, {"team_id", "local"}})["error"],
              "vaultUUID is empty in data");
    EXPECT_EQ(h.send("audit", "get_pwned_status", {{"vault_uuid", "nothing"}, {"team_id", "local"}})["success"],
              false);
    EXPECT_EQ(h.send("audit", "Get_Pwned_Status")["error"],
              "Unknown Value:'Get_Pwned_Status' for key -action- for type =audit=.");
    EXPECT_EQ(h.send("audit", "get_audit_status", {{"vault_uuid", "primary"}, {"team_id", "local"}, {"uuid", "x"}})["error"],
              "Can't find item for given UUID");
    EXPECT_EQ(h.send("audit", "get_audit_status",
                     {{"vault_uuid", "primary"}, {"team_id", "local"}, {"uuid", "aaaaaaaa-0000-4000-8000-000000000005"}})
                  ["success"],
              true);
}

} // namespace
} // namespace Ovelin
