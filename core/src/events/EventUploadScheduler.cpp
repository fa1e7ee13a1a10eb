#include "events/EventUploadScheduler.h"

#include "events/EventCacheDB.h"
#include "events/EventCacheManager.h"
#include "events/EventDBManager.h"
#include "events/EventHubLink.h"
#include "foundation/CommandException.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "utils/TimerRegistry.h"

#include <algorithm>
#include <limits>

namespace Ovelin {

namespace {

void debug(const char* context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

bool isEmptyValue(const nlohmann::json& value) {
    return value.is_null() || ((value.is_object() || value.is_array()) && value.empty());
}

std::string errorReply() {
    return makeErrorResponse("Error occurred while uploading events.", 0).dump();
}

nlohmann::json parseReply(const std::string& text) {
    nlohmann::json reply = nlohmann::json::parse(text, nullptr, false);
    return reply.is_discarded() ? nlohmann::json() : reply;
}

bool isSuccess(const nlohmann::json& reply) {
    if (!reply.is_object())
        return false;
    const auto success = reply.find("success");
    return success != reply.end() && success->is_boolean() && success->get<bool>();
}

std::int32_t clampDelay(std::int64_t seconds) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(seconds, 0, std::numeric_limits<std::int32_t>::max()));
}

} // namespace

EventUploadScheduler::EventUploadScheduler(EventDBManager& owner, Kind kind) : m_owner(owner), m_kind(kind) {}

EventUploadScheduler::~EventUploadScheduler() {
    // A pending timer holds this scheduler: it must never fire into a dead one.
    {
        std::lock_guard lock(m_timerMutex);
        m_stopped = true;
        TimerRegistry::instance().cancel(m_timerKey);
        m_timerKey.clear();
    }
    stopTasks();
}

void EventUploadScheduler::setConfiguration(ConfigReader read, ConfigWriter update) {
    std::lock_guard lock(m_configMutex);
    m_readConfig = std::move(read);
    m_updateConfig = std::move(update);
}

void EventUploadScheduler::arm(void (EventUploadScheduler::*callback)(const std::string&),
                               std::int32_t delaySeconds) {
    std::lock_guard lock(m_timerMutex);
    if (m_stopped)
        return;
    TimerRegistry& timers = TimerRegistry::instance();
    timers.cancel(m_timerKey);
    m_timerKey = timers.schedule(callback, this, delaySeconds, "{}");
}

void EventUploadScheduler::scheduleEventUpload(std::uint64_t delaySeconds) {
    const std::uint64_t capped =
        std::min<std::uint64_t>(delaySeconds, std::numeric_limits<std::int32_t>::max());
    arm(&EventUploadScheduler::onEventUploadTimer, capped == 0 ? 2 : static_cast<std::int32_t>(capped));
}

void EventUploadScheduler::scheduleCacheEventsUpload(std::int64_t delaySeconds) {
    arm(&EventUploadScheduler::onCacheUploadTimer, clampDelay(delaySeconds));
}

void EventUploadScheduler::onEventUploadTimer(const std::string&) {
    runAsync(&EventUploadScheduler::doUploadEvents,
             [this](const std::string& reply) { handleEventUploadResult(reply); });
}

void EventUploadScheduler::onCacheUploadTimer(const std::string&) {
    runAsync(&EventUploadScheduler::doUploadCacheEvents,
             [this](const std::string& reply) { handleCacheEventUploadResult(reply); });
}

std::string EventUploadScheduler::doUploadEvents() {
    try {
        const std::vector<EventRecord> rows = m_owner.getEventsToUpload();
        if (rows.empty()) {
            debug("Ovelin::EventUploadScheduler::doUploadEvents", "No events available to upload...");
            return nlohmann::json{{"success", true}}.dump();
        }
        return m_client.pushEvents(rows, true, secure_string(), HubServerInfo{}).dump();
    } catch (...) {
        debug("Ovelin::EventUploadScheduler::doUploadEvents", "Exception Occurred.");
        return errorReply();
    }
}

std::string EventUploadScheduler::doUploadCacheEvents() {
    try {
        const std::vector<EventRecord> rows = m_owner.getEventsToUpload();
        if (rows.empty()) {
            debug("Ovelin::EventUploadScheduler::doUploadCacheEvents", "No events available to upload...");
            return nlohmann::json{{"success", true}}.dump();
        }
        EventCacheManager& cache = EventCacheDB::instance();
        const secure_string token = cache.getAuxServerUnsecuredToken();
        // Without the upload token the rows wait for the next unlock, which
        // moves them into the secure settings' store.
        if (token.empty())
            return nlohmann::json{{"success", true}}.dump();
        const HubServerInfo data = EventHubLink::serverDataFromJson(cache.getDataForAuxServer());
        return m_client.pushEvents(rows, false, token, data).dump();
    } catch (...) {
        debug("Ovelin::EventUploadScheduler::doUploadCacheEvents", "Exception Occurred.");
        return errorReply();
    }
}

void EventUploadScheduler::markUploaded(const nlohmann::json& reply, std::uint64_t removeAgeSeconds) {
    std::vector<std::string> uuids;
    const auto listed = reply.find("uploaded_events");
    if (listed != reply.end() && listed->is_array())
        for (const nlohmann::json& uuid : *listed)
            if (uuid.is_string())
                uuids.push_back(uuid.get<std::string>());
    m_owner.markUploadedEvents(uuids);
    m_owner.removeUploadedEvents(removeAgeSeconds);
}

void EventUploadScheduler::handleEventUploadResult(const std::string& replyText) {
    ConfigReader read;
    ConfigWriter update;
    {
        std::lock_guard lock(m_configMutex);
        read = m_readConfig;
        update = m_updateConfig;
    }
    const nlohmann::json config = read ? read() : nlohmann::json();
    if (isEmptyValue(config))
        scheduleEventUpload(kRetrySeconds);

    // Read before this reply can bring a new configuration: a new interval
    // counts from the following completion on.
    std::int64_t interval = kDefaultIntervalSeconds;
    try {
        if (!config.is_object())
            throw std::invalid_argument("the audit log configuration is not an object");
        const auto value = config.find("log_interval_seconds");
        if (value != config.end())
            interval = value->get<std::int64_t>();
    } catch (const std::exception& e) {
        debug("Ovelin::EventUploadScheduler::handleEventUploadResult",
              std::string("log config:: inteval seconds parsing failed ") + e.what());
        interval = kDefaultIntervalSeconds;
    }

    const nlohmann::json reply = parseReply(replyText);
    const bool success = isSuccess(reply);
    if (reply.is_object()) {
        if (!success && reply.value("error_code", nlohmann::json(-1)) == nlohmann::json(401)) {
            try {
                EventHubLink::fetchSecureToken(false);
            } catch (const std::exception& e) {
                debug("Ovelin::EventUploadScheduler::handleEventUploadResult", e.what());
            }
        }
        const nlohmann::json sent = reply.value("audit_logs_config", nlohmann::json::object());
        if (!isEmptyValue(sent) && update)
            update(sent);
        markUploaded(reply, kUploadedKeepSeconds);
    }
    if (success)
        scheduleEventUpload(static_cast<std::uint64_t>(std::max<std::int64_t>(interval, 0)));
    else
        scheduleEventUpload(kRetrySeconds);
}

void EventUploadScheduler::handleCacheEventUploadResult(const std::string& replyText) {
    const nlohmann::json reply = parseReply(replyText);
    const bool success = isSuccess(reply);
    if (reply.is_object())
        markUploaded(reply, 0);
    if (!success)
        scheduleCacheEventsUpload(kRetrySeconds);
}

} // namespace Ovelin
