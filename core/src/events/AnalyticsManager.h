#pragma once

#include "events/AnalyticsRecordBuffer.h"
#include "events/AnalyticsStore.h"
#include "events/IAnalyticsUploader.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Ovelin {

// The single entry through which the core records usage-analytics events,
// under the technical-data-sharing gate. The logging calls answer true when
// the event was recorded or skipped as a repeat, false when nothing was
// recorded (gate closed or store failure).
class AnalyticsManager {
public:
    static constexpr const char* kSharingSetting = "APP_CONFIG_ENABLE_TECHNICAL_DATA_SHARING";
    static constexpr const char* kDisabledSetting = "SP_ANALYTICS_EVENT_LOGGING_DISABLED";
    static constexpr const char* kBackfillSetting = "ANALYTICS_BACKFILL_REQUIRED";

    AnalyticsManager();
    AnalyticsManager(const AnalyticsManager&) = delete;
    AnalyticsManager& operator=(const AnalyticsManager&) = delete;

    static AnalyticsManager& instance();

    bool logAnalyticsEventNow(const std::string& name, const nlohmann::json& data);
    bool logAnalyticsEvent(const std::string& name, std::int64_t value, bool skipIfUnchanged);
    bool logAnalyticsEvent(const std::string& name, const std::string& value, bool skipIfUnchanged);
    bool logAnalyticsEvent(const std::string& name, const char* value, bool skipIfUnchanged);
    bool logAnalyticsEvent(const std::string& name);
    // The count scale, skipped when the step did not change.
    bool logAnalyticsEventWithValue(const std::string& name, std::int64_t count);
    // The vault scale, skipped when the step did not change.
    bool logAnalyticsEventWithVaultCount(const std::string& name, std::int64_t count);
    // Recorded only when no stored row of the name carries the text as its value.
    bool logAnalyticsEventOncePerValue(const std::string& name, const std::string& value);
    // The storage kind of the cloud type, once per distinct kind.
    bool logStorageEvent(const std::string& name, std::int32_t cloudType);

    bool isSameAsLatestEvent(const std::string& name, const nlohmann::json& data);
    bool isAnalyticsLoggingDisabled();
    bool isBackfillRequired();
    void setBackfillRequired(bool required);
    void runBackfill();
    void scheduleUpload(std::uint64_t seconds);

    // The desktop layer's own road: data is JSON text, empty for {}. Never throws.
    bool logFromDesktop(const std::string& name, const std::string& dataText);

    AnalyticsStore& store() { return m_store; }
    AnalyticsRecordBuffer& buffer() { return m_buffer; }
    void setUploader(std::unique_ptr<IAnalyticsUploader> uploader);

private:
    AnalyticsStore m_store;
    AnalyticsRecordBuffer m_buffer;
    std::mutex m_uploaderMutex;
    std::unique_ptr<IAnalyticsUploader> m_uploader;
};

} // namespace Ovelin
