#include "events/EventWorker.h"

#include "events/EventAccount.h"
#include "events/EventUtils.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "security/SecureSettings.h"
#include "utils/StringUtils.h"

namespace Ovelin {

namespace {

bool isEmptyValue(const nlohmann::json& value) {
    return value.is_null() || ((value.is_object() || value.is_array()) && value.empty());
}

} // namespace

EventWorker::EventWorker()
    : m_store([]() -> SafeQL& { return SecureSettings::instance().database(); }),
      m_config(loadAuditLogsConfig()), m_filter(m_store, [this] { return auditLogsConfig(); }),
      m_scheduler(IEventUploadScheduler::create(m_store, IEventUploadScheduler::Kind::Hub)) {
    if (m_scheduler)
        m_scheduler->setConfiguration([this] { return auditLogsConfig(); },
                                      [this](const nlohmann::json& config) { updateAuditLogsConfig(config); });
}

EventWorker::~EventWorker() {
    m_scheduler.reset();
}

nlohmann::json EventWorker::loadAuditLogsConfig() {
    try {
        nlohmann::json config = nlohmann::json::parse(SecureSettings::instance().getValueForKey(
            kConfigSetting, "{}", SecureSettings::kPrimaryVault, SecureSettings::kLocalTeam));
        return config.is_object() ? config : nlohmann::json::object();
    } catch (...) {
        return nlohmann::json::object();
    }
}

nlohmann::json EventWorker::auditLogsConfig() const {
    std::lock_guard lock(m_configMutex);
    return m_config;
}

void EventWorker::updateAuditLogsConfig(const nlohmann::json& config) {
    {
        std::lock_guard lock(m_configMutex);
        if (config == m_config)
            return;
        m_config = config;
    }
    SecureSettings::instance().setValueForKey(kConfigSetting, EventDBManager::storedText(config),
                                              SecureSettings::kPrimaryVault, SecureSettings::kLocalTeam);
}

bool EventWorker::logEvent(const EventRequest& request) {
    if (!EventAccount::isAuditLogsEnabled())
        return false;
    if (!request.team_id.empty() &&
        !StringUtils::equalsIgnoreCase(request.team_id, EventAccount::firstBusinessTeam()))
        return false;
    const EventRecord record = EventUtils::buildRecord(request, EventUtils::currentActor());
    return m_filter.writeEvent(record, false);
}

bool EventWorker::logCachedEvents(const std::vector<EventRecord>& rows) {
    try {
        return m_store.writeEvents(rows);
    } catch (...) {
        if (Logger::isLevelEnabled(LogLevel::Debug))
            LogMessage(LogLevel::Debug, "Ovelin::EventWorker::logCachedEvents")
                .append("Error in logging cached events");
        return false;
    }
}

bool EventWorker::isEventLoggedRecently(const EventRequest& request, const std::string& action,
                                        const nlohmann::json& data, std::uint64_t windowSeconds) {
    return m_store.isEventLoggedRecently(request.category, action, data, windowSeconds);
}

bool EventWorker::isUploadThresholdReached() {
    const nlohmann::json config = auditLogsConfig();
    if (isEmptyValue(config) || !config.is_object())
        return false;
    std::int64_t threshold = 10;
    const auto entries = config.find("log_entries");
    if (entries != config.end() && entries->is_number_integer())
        threshold = entries->get<std::int64_t>();
    return m_store.getEventsToUploadCount() >= threshold;
}

void EventWorker::scheduleEventUpload(std::uint64_t delaySeconds) {
    if (!EventAccount::isAuditLogsEnabled() || !m_scheduler)
        return;
    m_scheduler->scheduleEventUpload(delaySeconds);
}

} // namespace Ovelin
