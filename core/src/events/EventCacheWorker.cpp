#include "events/EventCacheWorker.h"

#include "events/EventCacheDB.h"
#include "events/EventUtils.h"
#include "security/SecureSettings.h"

namespace Ovelin {

EventCacheWorker::EventCacheWorker(EventCacheDB& database)
    : m_store([&database]() -> SafeQL& { return database.database(); }),
      m_preferences([&database]() -> SafeQL& { return database.database(); }),
      // Every category may be cached: the cache has no audit-log configuration.
      m_filter(m_store, [] { return nlohmann::json(); }),
      m_scheduler(IEventUploadScheduler::create(m_store, IEventUploadScheduler::Kind::Cache)) {}

EventCacheWorker::~EventCacheWorker() {
    m_scheduler.reset();
}

nlohmann::json EventCacheWorker::getActorInfo() {
    return nlohmann::json::parse(m_preferences.getValue(kActorInfo, "{}"));
}

void EventCacheWorker::updateActorInfo() {
    const nlohmann::json actor = EventUtils::currentActor();
    nlohmann::json stored;
    try {
        stored = getActorInfo();
    } catch (const nlohmann::json::exception&) {
        stored = nullptr; // unreadable: replace it
    }
    if (stored != actor)
        m_preferences.setValue(kActorInfo, EventDBManager::storedText(actor));
}

bool EventCacheWorker::logEvent(const EventRequest& request, int bypass) {
    const EventRecord record = EventUtils::buildRecord(request, getActorInfo());
    return m_filter.writeEvent(record, bypass != 0);
}

nlohmann::json EventCacheWorker::getAuxServerData() {
    return nlohmann::json::parse(m_preferences.getValue(kAuxServerData, "{}"));
}

void EventCacheWorker::setAuxServerData(const nlohmann::json& settings) {
    nlohmann::json stored;
    try {
        stored = getAuxServerData();
    } catch (const nlohmann::json::exception&) {
        stored = nullptr;
    }
    if (stored != settings)
        m_preferences.setValue(kAuxServerData, EventDBManager::storedText(settings));
}

secure_string EventCacheWorker::getAuxServerUnsecuredToken() {
    return m_preferences.getSecureValue(kUnsecuredToken, secure_string());
}

void EventCacheWorker::setAuxServerUnsecuredToken(const secure_string& token) {
    if (getAuxServerUnsecuredToken() != token)
        m_preferences.setSecureValue(kUnsecuredToken, token);
}

void EventCacheWorker::scheduleCachedEventsUpload(std::int64_t delaySeconds) {
    if (SecureSettings::instance().isOpen() || !m_scheduler)
        return;
    m_scheduler->scheduleCacheEventsUpload(delaySeconds);
}

} // namespace Ovelin
