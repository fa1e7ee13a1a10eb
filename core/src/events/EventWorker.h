#pragma once

#include "events/EventCategoryFilter.h"
#include "events/EventDBManager.h"
#include "events/EventRecord.h"
#include "events/EventRequest.h"
#include "events/IEventUploadScheduler.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <vector>

namespace Ovelin {

// The hub event worker: the events_logs store of the secure settings, the
// organisation's audit-log configuration and the hub upload scheduler.
class EventWorker {
public:
    static constexpr const char* kConfigSetting = "audit_logs_config";

    EventWorker();
    ~EventWorker();
    EventWorker(const EventWorker&) = delete;
    EventWorker& operator=(const EventWorker&) = delete;

    EventDBManager& store() { return m_store; }

    // The stored configuration; {} when it is missing or unreadable.
    static nlohmann::json loadAuditLogsConfig();
    nlohmann::json auditLogsConfig() const;
    void updateAuditLogsConfig(const nlohmann::json& config);

    bool logEvent(const EventRequest& request);
    bool logCachedEvents(const std::vector<EventRecord>& rows);
    bool isEventLoggedRecently(const EventRequest& request, const std::string& action,
                               const nlohmann::json& data, std::uint64_t windowSeconds);
    bool isUploadThresholdReached();
    void scheduleEventUpload(std::uint64_t delaySeconds);

private:
    EventDBManager m_store;
    // Replaced by upload results and the hub sign-in while loggers read it.
    mutable std::mutex m_configMutex;
    nlohmann::json m_config;
    EventCategoryFilter m_filter;
    std::unique_ptr<IEventUploadScheduler> m_scheduler;
};

} // namespace Ovelin
