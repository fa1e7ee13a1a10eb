#include "events/AnalyticsEvents.h"
#include "events/AnalyticsManager.h"
#include "events/MethodProcessor.h"
#include "security/SafeQL.h"
#include "security/SecureSettings.h"
#include "support/EventTestRoot.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace Ovelin;
using OvelinEventsTest::EventTestRoot;

namespace {

class RecordingUploader : public IAnalyticsUploader {
public:
    explicit RecordingUploader(std::vector<std::uint64_t>& log) : m_log(log) {}
    void scheduleUpload(std::uint64_t seconds) override { m_log.push_back(seconds); }

private:
    std::vector<std::uint64_t>& m_log;
};

class AnalyticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        root.openSecureSettings();
        allowSharing(true);
        analytics().setUploader(std::make_unique<RecordingUploader>(uploads));
    }

    AnalyticsManager& analytics() { return root.core().analyticsManager(); }
    AnalyticsStore& store() { return analytics().store(); }
    static void allowSharing(bool on) {
        SecureSettings::instance().setIntValueForKey(AnalyticsManager::kSharingSetting, on ? 1 : 0);
    }

    // Rows as "name data uploaded", in insertion order.
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        for (auto& [name, data, uploaded] :
             SecureSettings::instance()
                 .database()
                 .executor_ret<std::tuple<std::string, std::string, std::int32_t>>(
                     "SELECT name, data, uploaded FROM app_analytics ORDER BY rowid"))
            out.push_back(name + " " + data + (uploaded ? " up" : ""));
        return out;
    }

    static AnalyticsRecord record(const std::string& uuid, const std::string& name, nlohmann::json data,
                                  const std::string& frequency, std::uint64_t timestamp = 100) {
        AnalyticsRecord r;
        r.uuid = uuid;
        r.name = name;
        r.data = std::move(data);
        r.frequency = frequency;
        r.timestamp = timestamp;
        return r;
    }

    EventTestRoot root;
    std::vector<std::uint64_t> uploads;
};

TEST_F(AnalyticsTest, GateClosedStoresNothing) {
    for (int disabled : {0, 1}) {
        SecureSettings::instance().removeValueForKey(AnalyticsManager::kSharingSetting);
        SecureSettings::instance().setIntValueForKey(AnalyticsManager::kDisabledSetting, disabled);
        EXPECT_FALSE(analytics().logAnalyticsEventNow("proxy_setup", {{"value", 1}}));
    }
    allowSharing(true);
    SecureSettings::instance().setIntValueForKey(AnalyticsManager::kDisabledSetting, 1);
    EXPECT_FALSE(analytics().logAnalyticsEvent("cloud_connect_failed"));
    EXPECT_FALSE(analytics().isBackfillRequired());
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(uploads.empty());

    SecureSettings::instance().setIntValueForKey(AnalyticsManager::kDisabledSetting, 0);
    EXPECT_TRUE(analytics().isBackfillRequired());
    analytics().runBackfill();
    EXPECT_FALSE(analytics().isBackfillRequired());
}

TEST_F(AnalyticsTest, CountEventsRecordOnlyAChangeOfStep) {
    EXPECT_TRUE(analytics().logAnalyticsEventWithValue("items_count", 6));
    EXPECT_TRUE(analytics().logAnalyticsEventWithValue("items_count", 9));
    EXPECT_TRUE(analytics().logAnalyticsEventWithValue("items_count", 11));
    EXPECT_TRUE(analytics().logAnalyticsEvent("vaults_count", std::int64_t{3}, true));
    EXPECT_TRUE(analytics().logAnalyticsEvent("vaults_count", std::int64_t{3}, true));
    EXPECT_TRUE(analytics().logAnalyticsEvent("proxy_setup", std::int64_t{0}, false));
    EXPECT_TRUE(analytics().logAnalyticsEvent("proxy_setup", std::int64_t{0}, false));
    EXPECT_EQ((std::vector<std::string>{R"(items_count {"value":2})", R"(items_count {"value":3})",
                                        R"(vaults_count {"value":3})", R"(proxy_setup {"value":0})",
                                        R"(proxy_setup {"value":0})"}),
              rows());
    // proxy_setup uploads at once; counts do not.
    EXPECT_EQ((std::vector<std::uint64_t>{0, 0}), uploads);
}

TEST_F(AnalyticsTest, ClosedStoreKeepsRecordsInMemoryUntilItOpens) {
    root.closeSecureSettings();
    SecureSettings::instance().setIntValueForKey(AnalyticsManager::kSharingSetting, 1); // held in memory
    EXPECT_TRUE(analytics().logAnalyticsEventWithValue("items_count", 3));
    EXPECT_TRUE(analytics().logAnalyticsEventWithValue("items_count", 3));
    EXPECT_EQ(2u, analytics().buffer().pendingRecords().size());
    analytics().buffer().markUploaded({analytics().buffer().allRecords()[0].uuid});
    EXPECT_EQ(1u, analytics().buffer().pendingRecords().size());

    root.openSecureSettings();
    analytics().buffer().moveToStore();
    EXPECT_TRUE(analytics().buffer().allRecords().empty());
    EXPECT_EQ((std::vector<std::string>{R"(items_count {"value":1} up)", R"(items_count {"value":1})"}),
              rows());
}

TEST_F(AnalyticsTest, ValueAndStorageEventsRecordEachDistinctValueOnce) {
    EXPECT_TRUE(analytics().logAnalyticsEventOncePerValue("browser_extension", "Chrome"));
    ASSERT_TRUE(store().markAsUploaded({store().getAllAnalyticsEvents("browser_extension")[0].uuid}));
    EXPECT_TRUE(analytics().logAnalyticsEventOncePerValue("browser_extension", "Chrome"));
    EXPECT_TRUE(analytics().logAnalyticsEventOncePerValue("browser_extension", "chrome"));

    EXPECT_TRUE(analytics().logStorageEvent("storage_connected", 4));
    EXPECT_TRUE(analytics().logStorageEvent("storage_connected", 5));
    EXPECT_TRUE(analytics().logStorageEvent("storage_connected", 9));
    EXPECT_TRUE(analytics().logStorageEvent("storage_connected", 1));
    EXPECT_EQ((std::vector<std::string>{
                  R"(browser_extension {"value":"Chrome"} up)", R"(browser_extension {"value":"chrome"})",
                  R"(storage_connected {"value":2})", R"(storage_connected {"value":9})",
                  R"(storage_connected {"value":0})"}),
              rows());
}

TEST_F(AnalyticsTest, UploadIsAskedForAtTenPendingRows) {
    for (int i = 0; i < 9; ++i)
        analytics().logAnalyticsEvent("cloud_connect_failed", std::int64_t{i}, false);
    // cloud_connect_failed itself uploads at once; use a plain name from here on.
    uploads.clear();
    EXPECT_TRUE(analytics().logAnalyticsEvent("mpir_app_master_password_entry", std::int64_t{1}, false));
    EXPECT_EQ((std::vector<std::uint64_t>{0}), uploads);
    ASSERT_TRUE(store().cleanupEvents(8));
    uploads.clear();
    EXPECT_TRUE(analytics().logAnalyticsEvent("mpir_app_master_password_entry", std::int64_t{2}, false));
    EXPECT_TRUE(uploads.empty());
}

TEST_F(AnalyticsTest, DesktopEventsParseTheirPropertiesText) {
    EXPECT_TRUE(MethodProcessor::logAnalyticsEvent("extension_install_popup_interacted", ""));
    EXPECT_FALSE(MethodProcessor::logAnalyticsEvent("extension_install_popup_interacted", "{not json"));
    EXPECT_TRUE(MethodProcessor::logAnalyticsEvent("mpir_app_settings_clicked", R"({"value": true})"));
    EXPECT_TRUE(MethodProcessor::logAnalyticsEvent("mpir_app_settings_clicked", R"({"value":true})"));
    // A name from outside never becomes part of a statement.
    EXPECT_TRUE(MethodProcessor::logAnalyticsEvent("x' OR '1'='1", R"({"value":1})"));
    EXPECT_EQ(1u, store().getAllAnalyticsEvents("x' OR '1'='1").size());
    EXPECT_TRUE(store().getAllAnalyticsEvents("x").empty());
    SecureSettings::instance().database().executor_simple("DELETE FROM app_analytics WHERE name LIKE 'x%'");
    EXPECT_EQ((std::vector<std::string>{"extension_install_popup_interacted {}",
                                        R"(mpir_app_settings_clicked {"value":true})"}),
              rows());
}

TEST_F(AnalyticsTest, StoreDeduplicatesOnceRowsAndPrunesAfterUpload) {
    EXPECT_TRUE(store().saveRecord(record("o1", "autofill_used", {{"value", "inline"}}, "once")));
    EXPECT_TRUE(store().saveRecord(record("o2", "autofill_used", {{"value", "inline"}}, "once")));
    EXPECT_TRUE(store().saveRecord(record("o3", "autofill_used", {{"value", "inline"}}, "everytime")));
    EXPECT_TRUE(store().saveRecord(record("o4", "autofill_used", {{"value", "assistant"}}, "once")));
    EXPECT_FALSE(store().saveRecord(record("o4", "other", {}, "")));
    EXPECT_EQ(2, store().getEventsToUploadCount());

    EXPECT_TRUE(store().saveRecord(record("k1", "items_count", {{"value", 1}}, "everytime", 10)));
    EXPECT_TRUE(store().saveRecord(record("k2", "items_count", {{"value", 2}}, "everytime", 20)));
    EXPECT_TRUE(store().saveRecord(record("k3", "items_count", {{"value", 3}}, "everytime", 20)));
    EXPECT_TRUE(store().saveRecord(record("s1", "storage_connected", {{"value", 2}}, "everytime")));
    EXPECT_TRUE(store().saveRecord(record("p1", "proxy_setup", {{"value", 1}}, "everytime")));
    EXPECT_TRUE(store().saveRecord(record("p2", "proxy_setup", {{"value", 0}}, "everytime")));
    EXPECT_TRUE(store().getPendingAnalytics(std::set<std::string>{}).empty());
    EXPECT_EQ(2u, store().getPendingAnalytics({"proxy_setup"}).size());
    EXPECT_TRUE(store().markAsUploaded({}));
    EXPECT_TRUE(store().markAsUploaded({"o1", "o4", "k1", "k2", "k3", "s1", "p1"}));
    EXPECT_TRUE(store().removeUploadedEvents(AnalyticsEvents::keepNewestEventNames(),
                                             AnalyticsEvents::neverRemovedEventNames()));
    std::vector<std::string> left;
    for (const char* name : {"autofill_used", "items_count", "storage_connected", "proxy_setup"})
        for (const auto& r : store().getAllAnalyticsEvents(name))
            left.push_back(r.uuid);
    EXPECT_EQ((std::vector<std::string>{"o1", "o4", "k2", "k3", "s1", "p2"}), left);

    // Both sets empty: every uploaded row that is not "once" goes.
    EXPECT_TRUE(store().removeUploadedEvents({}, {}));
    EXPECT_EQ(1u, store().getPendingAnalytics().size()); // p2
    EXPECT_EQ(3u, rows().size());                        // with the uploaded "once" rows o1 and o4
    EXPECT_TRUE(store().cleanupEvents(0));
    EXPECT_TRUE(store().cleanupEvents(2));
    EXPECT_EQ(2u, rows().size());

    root.closeSecureSettings();
    EXPECT_FALSE(store().saveRecord(record("z", "x", {}, "")));
    EXPECT_EQ(0, store().getEventsToUploadCount());
    EXPECT_FALSE(store().getLatestAnalyticsEvent("items_count"));
    EXPECT_TRUE(store().getPendingAnalytics().empty());
    EXPECT_FALSE(store().markAsUploaded({"p2"}));
}

TEST(AnalyticsCatalogueTest, ScalesAndClasses) {
    const std::pair<std::int64_t, std::int32_t> counts[] = {{0, 0},   {-3, 1},    {1, 1},     {5, 1},
                                                            {6, 2},   {25, 5},    {26, 6},    {100, 7},
                                                            {101, 8}, {1000, 12}, {2000, 13}, {2001, 14}};
    for (const auto& [count, step] : counts)
        EXPECT_EQ(step, AnalyticsEvents::countBucket(count)) << count;
    const std::pair<std::int64_t, std::int32_t> vaults[] = {{0, 0},  {1, 1},  {-1, 2}, {4, 2},   {5, 3},
                                                            {10, 4}, {20, 6}, {50, 7}, {100, 8}, {101, 9}};
    for (const auto& [count, step] : vaults)
        EXPECT_EQ(step, AnalyticsEvents::vaultCountBucket(count)) << count;
    const std::pair<std::int32_t, std::int32_t> kinds[] = {{2, 2}, {4, 2},   {16, 2},  {8, 8},
                                                           {9, 9}, {10, 10}, {13, 13}, {14, 14},
                                                           {1, 0}, {7, 0},   {17, 0},  {-2, 0}};
    for (const auto& [type, kind] : kinds)
        EXPECT_EQ(kind, AnalyticsEvents::storageKind(type)) << type;

    EXPECT_EQ("once", AnalyticsEvents::eventFrequency("primary_vault_created"));
    EXPECT_EQ("everytime", AnalyticsEvents::eventFrequency("items_count"));
    EXPECT_EQ("", AnalyticsEvents::eventFrequency("extension_install_popup_interacted"));
    EXPECT_TRUE(AnalyticsEvents::isImmediateUploadEvent("be_extension_reinstall_notification"));
    EXPECT_FALSE(AnalyticsEvents::isImmediateUploadEvent("items_count"));
    EXPECT_TRUE(AnalyticsEvents::isKeepNewestEvent("mpir_app_settings_clicked"));
    EXPECT_EQ(2u, AnalyticsEvents::neverRemovedEventNames().size());
}

} // namespace
