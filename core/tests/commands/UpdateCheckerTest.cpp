#include "alerts/UpdateChecker.h"

#include "account/AccountServerApiHandler.h"
#include "alerts/AlertManager.h"
#include "commands/Core.h"
#include "security/MemoryCipher.h"
#include "security/SecureSettings.h"
#include "support/CommandHarness.h"
#include "url/UrlUtils.h"
#include "utils/DateUtils.h"
#include "utils/PlatformUtils.h"
#include "websecurity/AuditTower.h"

#include "core/tests/support/PlatformServicesStub.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

namespace Ovelin {
namespace {

using testing::CommandHarness;
using testing::Notice;

using AddressHost = testing::AddressHostStub;

class UpdateCheckerTest : public ::testing::Test {
protected:
    CommandHarness h;
    AddressHost host;
    std::mutex mutex;
    std::deque<HttpResponse> answers;
    std::vector<std::string> urls;
    std::uint64_t clock = 1'800'000'000;

    void SetUp() override {
        PlatformUtils::setServices(&host);
        h.configure();
        ASSERT_EQ(h.createVault("primary", "pw")["success"], true);
        accountServerApi().setTransport([this](const HttpRequest& request) {
            std::lock_guard lock(mutex);
            urls.push_back(request.getUrl());
            if (answers.empty())
                return HttpResponse(500, "");
            HttpResponse next = answers.front();
            answers.pop_front();
            return next;
        });
        checker().setClock([this] { return clock; });
        // The harness configures automatic checks off; these tests drive them.
        checker().setAutoCheckDisabled(false);
        h.notices().take();
    }
    void TearDown() override {
        checker().waitForCheck();
        accountServerApi().setTransport(nullptr);
        PlatformUtils::setServices(nullptr);
    }

    UpdateChecker& checker() { return h.core().updateChecker(); }

    void answer(int status, const nlohmann::json& body) {
        std::lock_guard lock(mutex);
        answers.push_back(HttpResponse(status, body.dump()));
    }

    std::vector<Notice> alerts() {
        checker().waitForCheck();
        std::vector<Notice> found;
        for (auto& notice : h.notices().take())
            if (notice.type == "alert")
                found.push_back(notice);
        return found;
    }

    static std::vector<std::string> names(const std::vector<Notice>& notices) {
        std::vector<std::string> out;
        for (const auto& notice : notices)
            out.push_back(notice.name);
        return out;
    }

    void addBreachedLogin() {
        ASSERT_EQ(h.addItem("aaaaaaaa-0000-4000-8000-000000000001", "login",
                            {{"url", "https://shop.example.com"}, {"password", "pw"}})["success"],
                  true);
    }
};

TEST_F(UpdateCheckerTest, AnAutomaticCheckStoresSecurityDataAndRaisesItsAlerts) {
    addBreachedLogin();
    const auto later = std::to_string(currentTimeSeconds() + 1000);
    answer(200, {{"breach_timestamp", later},
                 {"breached_domains", {{{"id", 1}, {"uuid", "b1"}, {"domain", "example.com"}, {"breach_date", later}}}},
                 {"advisory", {{"title", "Heads up"}}},
                 {"tag", "adv-1"},
                 {"update", true},
                 {"version", "9.0.0"},
                 {"sha_checksum", "abc"}});
    checker().startUpdate(false);
    auto notices = alerts();
    EXPECT_EQ(names(notices), (std::vector<std::string>{"alert_breach_item", "alert_items_count_updated",
                                                        "alert_advisory", "alert_update"}));
    EXPECT_EQ(nlohmann::json::parse(notices[1].data), nlohmann::json({{"breached", 1}}));
    EXPECT_EQ(nlohmann::json::parse(notices[2].data), nlohmann::json({{"title", "Heads up"}, {"tag", "adv-1"}}));
    const auto update = nlohmann::json::parse(notices[3].data);
    EXPECT_EQ(update["checksumSHA256"], "abc");
    EXPECT_FALSE(update.contains("sha_checksum"));
    EXPECT_TRUE(update.contains("release_note") && update["release_note"].is_null());
    EXPECT_EQ(SecureSettings::instance().getUInt64ValueForKey("last_breach_time", 0), std::stoull(later));
    EXPECT_EQ(checker().getLastCheckTime(), clock);
    EXPECT_NE(urls.back().find("after=0"), std::string::npos);

    // The user's answers hold back the advisory and the skipped version.
    h.core().alertManager().markAdvisoryShown("adv-1");
    h.core().alertManager().setSkipVersion("9.0.0");
    answer(200, {{"advisory", {{"title", "Heads up"}}}, {"tag", "adv-1"}, {"update", true}, {"version", "9.0.0"}});
    checker().startUpdate(false);
    EXPECT_EQ(names(alerts()), std::vector<std::string>{"alert_breach_item"});
}

TEST_F(UpdateCheckerTest, ManualChecksReportEverythingAndFailuresOnlyToTheUser) {
    answer(60, "");
    checker().startUpdate(true);
    auto notices = alerts();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].name, "alert_update_manual");
    auto data = nlohmann::json::parse(notices[0].data);
    EXPECT_EQ(data["error_description"], "SSL certificate validation failed. Please try restarting Ovelin.");
    EXPECT_EQ(data["success"], false);
    EXPECT_EQ(checker().getLastCheckTime(), 0u);

    // An automatic check that fails tells nobody.
    answer(7, "");
    checker().startUpdate(false);
    EXPECT_TRUE(alerts().empty());

    answer(200, {{"update", false}, {"tag", "t"}, {"advisory", {{"a", 1}}}});
    checker().startUpdate(true);
    notices = alerts();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].name, "alert_update_manual");
    EXPECT_EQ(nlohmann::json::parse(notices[0].data)["success"], true);

    // A body that is not JSON reaches a user who asked as an error reply.
    {
        std::lock_guard lock(mutex);
        answers.push_back(HttpResponse(200, "<html>"));
    }
    checker().startUpdate(true);
    notices = alerts();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(notices[0].data)["error_code"], -1);
    EXPECT_FALSE(checker().isCheckRunning());

    const std::vector<std::pair<int, const char*>> texts = {
        {90, "SSL certificate validation failed. Please try restarting Ovelin."},
        {7, "Please check your internet connection."},
        {500, "Something went wrong\u2026 please try again."},
        {-1, "Something went wrong\u2026 please try again."}};
    for (const auto& [code, text] : texts)
        EXPECT_EQ(UpdateChecker::failureObject(code)["error_description"], text) << code;
}

TEST_F(UpdateCheckerTest, UnlocksCheckAtMostTwiceADay) {
    checker().setAutoCheckDisabled(true);
    // Automatic checks off: an unlock starts nothing.
    checker().onOvelinAppUnlocked();
    checker().waitForCheck();
    EXPECT_TRUE(urls.empty());

    h.core().coreConfigurator().updateConfig({{"update_auto_check_disabled", true}}, 0);
    h.core().coreConfigurator().updateConfig({{"update_auto_check_disabled", false}}, 0);
    checker().waitForCheck();
    ASSERT_EQ(urls.size(), 1u) << "turning automatic checks on checks at once";
    answer(200, nlohmann::json::object());
    checker().onOvelinAppUnlocked(); // last success unknown: checks
    checker().waitForCheck();
    ASSERT_EQ(urls.size(), 2u);
    clock += 43200;
    checker().onOvelinAppUnlocked();
    checker().waitForCheck();
    EXPECT_EQ(urls.size(), 2u);
    clock += 1;
    checker().onOvelinAppUnlocked();
    checker().waitForCheck();
    EXPECT_EQ(urls.size(), 3u);
    // A clock set back counts as a long time.
    answer(200, nlohmann::json::object());
    clock -= 100000;
    checker().onOvelinAppUnlocked();
    checker().waitForCheck();
    EXPECT_EQ(urls.size(), 4u);
}

} // namespace
} // namespace Ovelin
