#pragma once

#include "commands/ThreadWorker.h"
#include "events/AuditLogClient.h"
#include "events/IEventUploadScheduler.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace Ovelin {

class EventDBManager;

// Moves the stored audit events of one store to the organisation's hub on a
// timer. The hub kind uploads the secure settings' events with the live hub
// credentials and keeps a periodic cycle (the configured interval after a
// success, 5 minutes after a failure); the cache kind uploads events cached
// while locked, with the cached upload token, only when asked, and retries
// only after a failure. Rows are marked uploaded only as the hub listed them.
class EventUploadScheduler : public IEventUploadScheduler, public ThreadWorker {
public:
    static constexpr std::int32_t kRetrySeconds = 300;
    static constexpr std::int32_t kDefaultIntervalSeconds = 900;
    static constexpr std::uint64_t kUploadedKeepSeconds = 3600;

    EventUploadScheduler(EventDBManager& owner, Kind kind);
    ~EventUploadScheduler() override;

    void setConfiguration(ConfigReader read, ConfigWriter update) override;
    // 0 means 2 seconds; every call replaces the pending timer.
    void scheduleEventUpload(std::uint64_t delaySeconds) override;
    // 0 means as soon as the timer registry allows.
    void scheduleCacheEventsUpload(std::int64_t delaySeconds) override;

    void onEventUploadTimer(const std::string& data);
    void onCacheUploadTimer(const std::string& data);
    std::string doUploadEvents();
    std::string doUploadCacheEvents();
    void handleEventUploadResult(const std::string& reply);
    void handleCacheEventUploadResult(const std::string& reply);

private:
    void arm(void (EventUploadScheduler::*callback)(const std::string&), std::int32_t delaySeconds);
    // Marks the rows the hub listed; the rest stay pending.
    void markUploaded(const nlohmann::json& reply, std::uint64_t removeAgeSeconds);

    EventDBManager& m_owner;
    Kind m_kind;
    AuditLogClient m_client;
    std::mutex m_timerMutex; // the key together with its cancel-and-schedule pair
    std::string m_timerKey;
    bool m_stopped = false;
    std::mutex m_configMutex;
    ConfigReader m_readConfig;
    ConfigWriter m_updateConfig;
};

} // namespace Ovelin
