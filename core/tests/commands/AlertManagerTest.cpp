#include "alerts/AlertManager.h"

#include "commands/Core.h"
#include "security/MemoryCipher.h"
#include "security/SecureSettings.h"
#include "support/CommandHarness.h"
#include "vault/Vault.h"

#include <gtest/gtest.h>

namespace Ovelin {
namespace {

using testing::CommandHarness;
using testing::Notice;

class AlertManagerTest : public ::testing::Test {
protected:
    CommandHarness h;
    std::int64_t clock = 1'700'000'000;

    void SetUp() override {
        h.configure();
        ASSERT_EQ(h.createVault("primary", "pw")["success"], true);
        alerts().setClock([this] { return clock; });
        h.notices().take();
    }

    AlertManager& alerts() { return h.core().alertManager(); }
    static SecureSettings& settings() { return SecureSettings::instance(); }

    std::vector<Notice> alertNotices() {
        std::vector<Notice> found;
        for (auto& notice : h.notices().take())
            if (notice.type == "alert")
                found.push_back(notice);
        return found;
    }

    void addNote(int n) {
        ASSERT_EQ(h.addItem("aaaaaaaa-0000-4000-8000-00000000000" + std::to_string(n), n == 1 ? "login" : "note", {})
                      ["success"],
                  true);
    }
};

TEST_F(AlertManagerTest, AnswersAreRememberedThroughTheAlertCommand) {
    EXPECT_EQ(h.sendRaw(R"({"type":"alert","action":"handle_advisory_shown_for_tag","data":{"handle_advisory_tag":"adv-7"}})"),
              "null");
    EXPECT_EQ(settings().getValueForKey("advisory_shown", ""), ",adv-7");
    for (const char* tag : {"adv-7", ",", "", "adv"})
        EXPECT_TRUE(alerts().isAdvisoryShown(tag)) << tag;
    EXPECT_FALSE(alerts().isAdvisoryShown("adv-8"));

    h.send("alert", "alert_skip_version", {{"skip_this_version", "7.1.0"}});
    EXPECT_TRUE(alerts().isVersionSkipped("7.1.0"));
    EXPECT_FALSE(alerts().isVersionSkipped("7.1.00"));
    h.send("alert", "alert_skip_version", {{"skip_this_version", "7.2.0"}});
    EXPECT_FALSE(alerts().isVersionSkipped("7.1.0"));

    EXPECT_EQ(h.sendRaw(R"({"type":"alert","action":"something_else","data":{}})"), "null");
    EXPECT_TRUE(alertNotices().empty());
}

TEST_F(AlertManagerTest, ItemActionsCountAndSuggestSyncFromTheFifthItem) {
    alerts().loadCounters();
    EXPECT_EQ(alerts().getFirstUseTime(), clock);
    EXPECT_EQ(settings().getValueForKey("first_use", ""), std::to_string(clock));
    // A later program run keeps the first use.
    clock += 1000;
    alerts().loadCounters();
    EXPECT_EQ(alerts().getFirstUseTime(), clock - 1000);

    for (int n = 1; n <= 4; ++n)
        addNote(n);
    EXPECT_TRUE(alertNotices().empty());
    EXPECT_EQ(alerts().getItemCount(), 4);
    EXPECT_EQ(alerts().getLoginCount(), 1);
    EXPECT_EQ(settings().getIntValueForKey("item_count", 0), 4);

    addNote(5);
    auto notices = alertNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].name, "alert_setup_sync");
    EXPECT_EQ(nlohmann::json::parse(notices[0].data), nlohmann::json({{"p", 39}, {"vault_uuid", "primary"}}));

    settings().setIntValueForKey("sync_enabled", 2, "primary", "local");
    addNote(6);
    EXPECT_TRUE(alertNotices().empty());
}

TEST_F(AlertManagerTest, QuickUnlockIsSuggestedAfterFiveUnlocksAndFiveDays) {
    alerts().loadCounters();
    clock += 431999;
    for (int i = 0; i < 5; ++i)
        alerts().onMasterPasswordUnlock();
    EXPECT_TRUE(alertNotices().empty());
    EXPECT_EQ(settings().getIntValueForKey("mp_used_count", 0), 5);

    clock += 1;
    alerts().onMasterPasswordUnlock();
    auto notices = alertNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].name, "alert_setup_quickunlock");

    settings().setIntValueForKey("SP_QUICK_PIN_ENABLED", 1);
    alerts().onMasterPasswordUnlock();
    EXPECT_TRUE(alertNotices().empty());
}

TEST_F(AlertManagerTest, BreachAlertCountsItemsPerVaultAndDomainsOnce) {
    alerts().raiseBreachAlert();
    EXPECT_TRUE(alertNotices().empty());

    ASSERT_EQ(h.createVault("2b1f0c3e-4a5d-4e6f-8a9b-0c1d2e3f4a5b", "pw2", "Work")["success"], true);
    alerts().setWebsiteMatches({[](Vault&) {
                                    return std::vector<std::pair<std::string, std::vector<std::string>>>{
                                        {"item-1", {"shop.example.com", "example.org"}}};
                                },
                                nullptr, nullptr});
    alerts().raiseBreachAlert();
    auto notices = alertNotices();
    ASSERT_EQ(notices.size(), 1u);
    const auto data = nlohmann::json::parse(notices[0].data);
    EXPECT_EQ(data["breachCount"], 2);
    EXPECT_EQ(data["breachDomains"], nlohmann::json({"example.org", "shop.example.com"}));
    EXPECT_EQ(data["p"], 52);
    EXPECT_EQ(data["items"].size(), 2u);
    EXPECT_EQ(alerts().getAuditCounts().breached, 2); // every vault of the local team until one is chosen
}

} // namespace
} // namespace Ovelin
