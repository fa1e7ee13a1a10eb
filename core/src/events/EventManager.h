#pragma once

#include "events/EventRequest.h"
#include "network/HttpRequest.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Ovelin {

class EventWorker;

// The single entry through which the core records an organisation's audit
// events: while the secure settings are closed they go into the event cache,
// once they are open into the secure settings' store through the hub event
// worker. At unlock it reconciles the event cache with that store.
class EventManager {
public:
    // Whole Unix seconds; a seam for the unlock rule.
    using Clock = std::function<std::uint64_t()>;

    EventManager();
    ~EventManager();
    EventManager(const EventManager&) = delete;
    EventManager& operator=(const EventManager&) = delete;

    static EventManager& instance();

    static constexpr std::uint64_t kDuplicateWindowSeconds = 3600;

    bool logEventNow(EventRequest request, bool duplicateCheck);

    bool logAppEvent(const std::string& action, const nlohmann::json& data, const nlohmann::json& sdata,
                     bool duplicateCheck);
    bool logAuditEvent(const std::string& action, const std::string& teamId, const nlohmann::json& data,
                       const nlohmann::json& sdata, bool duplicateCheck);
    bool logItemEvent(const std::string& action, const std::string& teamId, const nlohmann::json& data,
                      const nlohmann::json& sdata, bool duplicateCheck);
    bool logRecoveryEvent(const std::string& action, const std::string& teamId, const nlohmann::json& data,
                          const nlohmann::json& sdata, bool duplicateCheck);
    bool logSharingEvent(const std::string& action, const std::string& teamId, const nlohmann::json& data,
                         const nlohmann::json& sdata, bool duplicateCheck);
    bool logUserEvent(const std::string& action, const std::string& teamId, const nlohmann::json& data,
                      const nlohmann::json& sdata, bool duplicateCheck);
    bool logVaultEvent(const std::string& action, const std::string& teamId, const nlohmann::json& data,
                       const nlohmann::json& sdata, bool duplicateCheck);

    bool isEventLoggedRecently(const EventRequest& request, const std::string& action,
                               const nlohmann::json& data, std::uint64_t windowSeconds);
    void scheduleEventUpload(std::uint64_t delaySeconds);
    // After every unlock (at most once in 10 seconds).
    void handleAppUnlock(const nlohmann::json& hubSettings);
    void moveCachedEventsToSecureSettings();
    void removeEventCache();
    // The event cache goes when the organisation does not keep audit logs.
    void resetEventCaches();

    // Before everything is erased: the push requests of the events still
    // waiting, built while the store and the hub credentials exist. On a
    // failure, an empty list.
    std::vector<HttpRequest> getEventUploadDataRequests();
    // Sends such requests on a pool task that owns them; destroying the
    // manager waits for it.
    void executeAllRequests(std::vector<HttpRequest> requests);
    void sendEventUploadDataRequests(std::vector<HttpRequest> requests) { executeAllRequests(std::move(requests)); }

    // The hub event worker exists while the organisation keeps audit logs:
    // made on first use then, or by the hub services. Throws RuntimeError(-1,
    // "Event worker not initialized.") while there is none.
    EventWorker& eventWorker();
    void enableEventWorker();
    void disableEventWorker();
    bool hasEventWorker() const;

    void setClock(Clock clock);

private:
    bool logCategoryEvent(const char* category, const std::string& action, const std::string& teamId,
                          const nlohmann::json& data, const nlohmann::json& sdata, bool duplicateCheck);

    mutable std::mutex m_workerMutex;
    std::shared_ptr<EventWorker> m_worker;
    std::mutex m_unlockMutex;
    std::uint64_t m_lastUnlockTime = 0;
    Clock m_clock;
    std::mutex m_tasksMutex;
    std::vector<std::future<void>> m_tasks;
};

} // namespace Ovelin
