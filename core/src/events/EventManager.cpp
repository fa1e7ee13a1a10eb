#include "events/EventManager.h"

#include "events/AuditLogClient.h"
#include "events/EventAccount.h"
#include "events/EventCacheDB.h"
#include "events/EventCacheManager.h"
#include "events/EventDBManager.h"
#include "events/EventUtils.h"
#include "events/EventWorker.h"
#include "foundation/Config.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "foundation/RuntimeError.h"
#include "security/SecureSettings.h"
#include "utils/DateUtils.h"

namespace Ovelin {

namespace {

constexpr const char* kLogContext = "Ovelin::EventManager::logEventNow";

void debug(const char* context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

} // namespace

EventManager::EventManager() : m_clock([] { return currentTimeSeconds(); }) {}

EventManager::~EventManager() {
    std::vector<std::future<void>> tasks;
    {
        std::lock_guard lock(m_tasksMutex);
        tasks.swap(m_tasks);
    }
    for (auto& task : tasks)
        if (task.valid())
            task.wait();
}

void EventManager::setClock(Clock clock) {
    std::lock_guard lock(m_unlockMutex);
    m_clock = clock ? std::move(clock) : Clock([] { return currentTimeSeconds(); });
}

EventWorker& EventManager::eventWorker() {
    std::lock_guard lock(m_workerMutex);
    // The worker follows the organisation's audit-log setting: it exists
    // whenever the setting is on and the secure settings can take events.
    if (!m_worker && EventAccount::isAuditLogsEnabled() && SecureSettings::instance().isOpen())
        m_worker = std::make_shared<EventWorker>();
    if (!m_worker)
        throw RuntimeError("Event worker not initialized.", -1);
    return *m_worker;
}

void EventManager::enableEventWorker() {
    std::lock_guard lock(m_workerMutex);
    if (!m_worker)
        m_worker = std::make_shared<EventWorker>();
}

void EventManager::disableEventWorker() {
    std::lock_guard lock(m_workerMutex);
    m_worker.reset();
}

bool EventManager::hasEventWorker() const {
    std::lock_guard lock(m_workerMutex);
    return static_cast<bool>(m_worker);
}

bool EventManager::logEventNow(EventRequest request, bool duplicateCheck) {
    if (!SecureSettings::instance().isOpen())
        return EventCacheDB::instance().logEventNow(request, 1);
    try {
        if (duplicateCheck &&
            isEventLoggedRecently(request, request.action, request.data, kDuplicateWindowSeconds)) {
            debug(kLogContext, "Identical event logged recently.. ");
            return false;
        }
        EventWorker& worker = eventWorker();
        if (!worker.logEvent(request))
            return false;
        if (Logger::isLevelEnabled(LogLevel::Debug))
            LogMessage(LogLevel::Debug, kLogContext)
                .append("Event Logged Successfully. ")
                .append(" Action: " + request.action)
                .append("  Category: " + request.category)
                .append("  Data: " + EventDBManager::storedText(request.data));
        const bool now = Config::instance().isSubordinateApp() ||
                         EventUtils::getPriority(request.action, request.category) == "HIGH" ||
                         worker.isUploadThresholdReached();
        if (now) {
            debug(kLogContext, "Priority event uploading in progress.. ");
            scheduleEventUpload(0);
        }
        return true;
    } catch (const std::exception& e) {
        debug(kLogContext, std::string("Event logging failed: ") + e.what());
    } catch (...) {
        debug(kLogContext, "Event logging failed.");
    }
    return false;
}

bool EventManager::logCategoryEvent(const char* category, const std::string& action,
                                    const std::string& teamId, const nlohmann::json& data,
                                    const nlohmann::json& sdata, bool duplicateCheck) {
    return logEventNow(EventRequest{category, action, teamId, data, sdata, nlohmann::json::object()},
                       duplicateCheck);
}

bool EventManager::logAppEvent(const std::string& action, const nlohmann::json& data,
                               const nlohmann::json& sdata, bool duplicateCheck) {
    return logCategoryEvent("app", action, "", data, sdata, duplicateCheck);
}

bool EventManager::logAuditEvent(const std::string& action, const std::string& teamId,
                                 const nlohmann::json& data, const nlohmann::json& sdata,
                                 bool duplicateCheck) {
    return logCategoryEvent("audit", action, teamId, data, sdata, duplicateCheck);
}

bool EventManager::logItemEvent(const std::string& action, const std::string& teamId,
                                const nlohmann::json& data, const nlohmann::json& sdata,
                                bool duplicateCheck) {
    return logCategoryEvent("item", action, teamId, data, sdata, duplicateCheck);
}

bool EventManager::logRecoveryEvent(const std::string& action, const std::string& teamId,
                                    const nlohmann::json& data, const nlohmann::json& sdata,
                                    bool duplicateCheck) {
    return logCategoryEvent("recovery", action, teamId, data, sdata, duplicateCheck);
}

bool EventManager::logSharingEvent(const std::string& action, const std::string& teamId,
                                   const nlohmann::json& data, const nlohmann::json& sdata,
                                   bool duplicateCheck) {
    return logCategoryEvent("sharing", action, teamId, data, sdata, duplicateCheck);
}

bool EventManager::logUserEvent(const std::string& action, const std::string& teamId,
                                const nlohmann::json& data, const nlohmann::json& sdata,
                                bool duplicateCheck) {
    return logCategoryEvent("user", action, teamId, data, sdata, duplicateCheck);
}

bool EventManager::logVaultEvent(const std::string& action, const std::string& teamId,
                                 const nlohmann::json& data, const nlohmann::json& sdata,
                                 bool duplicateCheck) {
    return logCategoryEvent("vault", action, teamId, data, sdata, duplicateCheck);
}

bool EventManager::isEventLoggedRecently(const EventRequest& request, const std::string& action,
                                         const nlohmann::json& data, std::uint64_t windowSeconds) {
    try {
        return eventWorker().isEventLoggedRecently(request, action, data, windowSeconds);
    } catch (const std::exception& e) {
        debug("Ovelin::EventManager::isEventLoggedRecently",
              std::string("Recent event logs fetching failed. ") + e.what());
    } catch (...) {
        debug("Ovelin::EventManager::isEventLoggedRecently", "Recent event logs fetching failed.");
    }
    return false;
}

void EventManager::scheduleEventUpload(std::uint64_t delaySeconds) {
    try {
        eventWorker().scheduleEventUpload(delaySeconds);
    } catch (const std::exception& e) {
        debug("Ovelin::EventManager::scheduleEventUpload",
              std::string("Event audit upload scheduling failed. ") + e.what());
    } catch (...) {
        debug("Ovelin::EventManager::scheduleEventUpload", "Event audit upload scheduling failed.");
    }
}

void EventManager::handleAppUnlock(const nlohmann::json& hubSettings) {
    static constexpr const char* kContext = "Ovelin::EventManager::handleAppUnlock";
    {
        std::lock_guard lock(m_unlockMutex);
        const std::uint64_t now = m_clock();
        if (now < m_lastUnlockTime + 10)
            return;
        m_lastUnlockTime = now;
    }
    try {
        EventCacheManager& cache = EventCacheDB::instance();
        SecureSettings& settings = SecureSettings::instance();
        const bool auditLogs = EventAccount::isAuditLogsEnabled();
        if (!auditLogs)
            cache.removeEventCache();
        const std::uint64_t created = settings.getUInt64ValueForKey(EventCacheManager::kCreatedSetting, 0);
        const secure_string password = settings.getSecureValueForKey(EventCacheManager::kPasswordSetting, "");
        const bool primaryExists = EventCacheDB::primaryCacheDBExists();

        if (cache.isOpen() && cache.isSecondary()) {
            debug(kContext, "secondary cache got opened so move commands");
            moveCachedEventsToSecureSettings();
            cache.deleteDB();
        }
        if (primaryExists) {
            debug(kContext, "primary cache db exists");
            if (cache.isOpen()) {
                debug(kContext, "primary cache db already opened so move commands");
                moveCachedEventsToSecureSettings();
            } else if (!password.empty()) {
                if (cache.openPrimaryCacheDB(password)) {
                    debug(kContext, "opened existing cache db");
                } else {
                    EventCacheDB::deletePrimaryCacheDB();
                    cache.initWithPrimaryCacheDB(hubSettings);
                    debug(kContext, "Created a new primary cache db becaused previous one couldnot opened");
                }
            }
        } else {
            if (created != 0 && !Config::instance().isSubordinateApp()) {
                debug(kContext, "primary cache deletion detected");
                logEventNow(EventRequest{"app", "logs_file_deleted", "", nlohmann::json::object(),
                                         nlohmann::json::object(), nlohmann::json::object()},
                            false);
                settings.setUInt64ValueForKey(EventCacheManager::kCreatedSetting, 0);
            }
            if (auditLogs) {
                cache.initWithPrimaryCacheDB(hubSettings);
                debug(kContext, "Created a new primary cache db");
            }
        }
    } catch (const std::exception& e) {
        debug(kContext, e.what());
    }
}

void EventManager::moveCachedEventsToSecureSettings() {
    static constexpr const char* kContext = "Ovelin::EventManager::moveCachedEventsToSecureSettings";
    debug(kContext, "moving cached events to secure settings");
    try {
        EventCacheManager& cache = EventCacheDB::instance();
        if (!cache.isOpen() || !SecureSettings::instance().isOpen() || !cache.validateEventLogsActor())
            return;
        std::vector<EventRecord> rows = cache.getCachedEvents();
        debug(kContext, "found events to transfer " + std::to_string(rows.size()));
        const nlohmann::json actor = EventUtils::currentActor();
        std::vector<EventRecord> kept;
        for (EventRecord& row : rows) {
            if (!EventUtils::isCachedEventAllowed(row.action))
                continue;
            if (row.actor.is_null() || ((row.actor.is_object() || row.actor.is_array()) && row.actor.empty()))
                row.actor = actor;
            kept.push_back(std::move(row));
        }
        debug(kContext, "found events to transfer filtered " + std::to_string(kept.size()));
        if (eventWorker().logCachedEvents(kept))
            cache.removeCachedEvents();
    } catch (...) {
        // The cache keeps its rows; the next unlock tries again.
    }
}

void EventManager::removeEventCache() {
    EventCacheDB::instance().removeEventCache();
}

void EventManager::resetEventCaches() {
    if (!EventAccount::isAuditLogsEnabled())
        removeEventCache();
}

std::vector<HttpRequest> EventManager::getEventUploadDataRequests() {
    try {
        const std::vector<EventRecord> rows = eventWorker().store().getEventsToUpload();
        return AuditLogClient().buildPushRequests(rows);
    } catch (const std::exception& e) {
        debug("Ovelin::EventManager::getEventUploadDataRequests",
              std::string("Upload event logs fetching failed. ") + e.what());
    } catch (...) {
        debug("Ovelin::EventManager::getEventUploadDataRequests", "Upload event logs fetching failed.");
    }
    return {};
}

void EventManager::executeAllRequests(std::vector<HttpRequest> requests) {
    auto task = std::async(std::launch::async, [requests = std::move(requests)] {
        try {
            AuditLogClient().executeRequests(requests);
        } catch (const std::exception& e) {
            debug("Ovelin::EventManager::executeAllRequests",
                  std::string("Upload event logs execution failed. ") + e.what());
        } catch (...) {
            debug("Ovelin::EventManager::executeAllRequests", "Upload event logs execution failed.");
        }
    });
    std::lock_guard lock(m_tasksMutex);
    m_tasks.push_back(std::move(task));
}

} // namespace Ovelin
