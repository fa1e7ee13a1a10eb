#include "events/EventUploader.h"

#include "commands/Core.h"
#include "events/EventDB.h"
#include "events/EventHubLink.h"
#include "foundation/CommandException.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "security/AccountStatus.h"
#include "utils/DateUtils.h"
#include "utils/TimerRegistry.h"

#include <algorithm>
#include <limits>

namespace Ovelin {

namespace {

void eventLogLine(const char* where, int line, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, "--eventlogs--")
            .append(where)
            .append(" : ")
            .append(std::to_string(line))
            .append(" : ")
            .append(text);
}

std::int32_t intSetting(const nlohmann::json& settings, const char* key) {
    const auto value = settings.is_object() ? settings.find(key) : settings.end();
    if (!settings.is_object() || value == settings.end() || !value->is_number_integer())
        return EventUploader::kNotSet;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value->get<std::int64_t>(),
                                                              std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// A reply whose "error" is not false, or that is not JSON, is a failure.
bool isFailure(const std::string& text) {
    const nlohmann::json reply = nlohmann::json::parse(text, nullptr, false);
    if (reply.is_discarded() || !reply.is_object())
        return true;
    const auto error = reply.find("error");
    return error == reply.end() || !error->is_boolean() || error->get<bool>();
}

bool isPresent(const nlohmann::json& value) {
    return !value.is_null() && !((value.is_object() || value.is_array()) && value.empty());
}

template <typename Fn> auto hubQuery(Fn fn, bool fallback) {
    try {
        return fn();
    } catch (const std::exception&) {
        return fallback;
    }
}

const nlohmann::json kSkipped = {{"success", false}};

} // namespace

EventUploader::EventUploader() = default;

EventUploader::~EventUploader() {
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    cancelTimer();
    stopTasks();
}

EventUploader& EventUploader::instance() {
    return Core::instance().eventUploader();
}

void EventUploader::setClock(Clock clock) {
    std::lock_guard lock(m_mutex);
    m_clock = std::move(clock);
}

std::int64_t EventUploader::now() const {
    std::lock_guard lock(m_mutex);
    return m_clock ? m_clock() : static_cast<std::int64_t>(currentTimeSeconds());
}

EventUploader::Settings EventUploader::settings() const {
    std::lock_guard lock(m_mutex);
    return m_settings;
}

bool EventUploader::hasPendingTimer() const {
    std::lock_guard lock(m_mutex);
    return !m_timerKey.empty();
}

void EventUploader::cancelTimer() {
    std::lock_guard lock(m_mutex);
    TimerRegistry::instance().cancel(m_timerKey);
    m_timerKey.clear();
}

void EventUploader::start() {
    const std::string email = AccountStatus::email();
    if (!AccountStatus::isVaultSummaryEnabled()) {
        stop();
        throw CommandException("Vault summary is not enabled.", -1);
    }
    applySettings(email, AccountStatus::vaultSummary());
    scheduleUpload(1);
}

void EventUploader::stop() {
    cancelTimer();
}

void EventUploader::applySettings(const std::string& email, const nlohmann::json& summary) {
    HubServerInfo record;
    try {
        record = EventHubLink::serverData();
    } catch (const std::exception&) {
        record = HubServerInfo{};
    }
    if (record.serverUrl.empty() || record.teamId.empty()) {
        cancelTimer();
        return;
    }
    Settings next;
    next.email = email;
    next.teamId = record.teamId;
    next.thresholdTime = intSetting(summary, "threshold_time");
    next.thresholdCount = intSetting(summary, "threshold_count");
    const auto type = summary.is_object() ? summary.find("type") : summary.end();
    next.cloudTarget = !summary.is_object() || type == summary.end() ||
                       (type->is_string() && type->get<std::string>() == "cloud");
    std::lock_guard lock(m_mutex);
    m_settings = std::move(next);
}

void EventUploader::scheduleUpload(std::int32_t delaySeconds) {
    if (delaySeconds == -1) {
        const bool failed = hubQuery([] { return EventHubLink::lastRequestFailed(); }, false);
        const bool denied = hubQuery([] { return EventHubLink::isHubAccessDenied(); }, false);
        delaySeconds = failed && !denied ? kFailedHubRetrySeconds : getScheduleTime();
    }
    std::lock_guard lock(m_mutex);
    if (m_stopped)
        return;
    TimerRegistry& timers = TimerRegistry::instance();
    timers.cancel(m_timerKey);
    m_timerKey = timers.schedule(&EventUploader::onScheduleTimer, this, std::max(delaySeconds, 0), "{}");
}

std::int32_t EventUploader::getScheduleTime() {
    const Settings s = settings();
    if (s.thresholdTime == kNotSet)
        return kNotSet;
    const std::int64_t period = std::clamp<std::int64_t>(static_cast<std::int64_t>(s.thresholdTime) * 60, 0,
                                                         std::numeric_limits<std::int32_t>::max());
    if (Core::instance().getAppState() == AppState::OPEN_UNLOCKED)
        return static_cast<std::int32_t>(period);
    const auto [count, last] = EventDB::getUploadCounters(s.email);
    if (static_cast<std::int64_t>(count) >= s.thresholdCount)
        return 0;
    if (count == 0) {
        if (Logger::isLevelEnabled(LogLevel::Debug))
            LogMessage(LogLevel::Debug, "--eventlogs--").append("threashold schedule as count is 0");
        return static_cast<std::int32_t>(period);
    }
    if (last == 0) {
        eventLogLine("Ovelin::EventUploader::getScheduleTime", __LINE__, " uploading now for first upload");
        return 5;
    }
    const std::int64_t remaining = static_cast<std::int64_t>(last) + period - now();
    if (remaining >= 0)
        return static_cast<std::int32_t>(
            std::min<std::int64_t>(remaining, std::numeric_limits<std::int32_t>::max()));
    eventLogLine("Ovelin::EventUploader::getScheduleTime", __LINE__,
                 std::to_string(remaining) + " uploading now as time has reached more");
    return 0;
}

void EventUploader::onScheduleTimer(const std::string&) {
    const std::string task = runAsync(&EventUploader::doUploadVaultAudit,
                                      [this](const std::string& reply) { handleVaultAuditUpload(reply); });
    std::lock_guard lock(m_mutex);
    m_texts.push_back(task);
}

std::string EventUploader::doUploadVaultAudit() {
    try {
        const Settings s = settings();
        if (Core::instance().getAppState() != AppState::OPEN_UNLOCKED ||
            !AccountStatus::isVaultSummaryEnabled() || EventHubLink::isHubAccessDenied() || !s.cloudTarget)
            return kSkipped.dump();
        const nlohmann::json summary = EventHubLink::buildVaultsAuditSummary();
        if (!isPresent(summary))
            return kSkipped.dump();
        return EventHubLink::uploadVaultAuditInfo(summary).dump();
    } catch (...) {
        if (Logger::isLevelEnabled(LogLevel::Debug))
            LogMessage(LogLevel::Debug, "Ovelin::EventUploader::doUploadVaultAudit")
                .append(" Exception occurred while uploading vault summary");
        return kSkipped.dump();
    }
}

void EventUploader::handleVaultAuditUpload(const std::string& reply) {
    const bool failed = isFailure(reply);
    try {
        EventHubLink::continueHubChain();
    } catch (const std::exception& e) {
        eventLogLine("Ovelin::EventUploader::handleVaultAuditUpload", __LINE__, e.what());
    }
    if (failed) {
        scheduleUpload(-1);
        return;
    }
    const Settings s = settings();
    if (EventDB::hasEventsToUpload(s.email)) {
        const std::string task = runAsync(&EventUploader::doUploadEvents,
                                          [this](const std::string& answer) { handleEventsUpload(answer); });
        std::lock_guard lock(m_mutex);
        m_texts.push_back(task);
        return;
    }
    eventLogLine("Ovelin::EventUploader::handleVaultAuditUpload", __LINE__,
                 " no event available :: reschedule");
    EventDB::setCounterValue(EventDB::kLastUploadedKey, static_cast<std::uint64_t>(now()), s.email);
    scheduleUpload(-1);
}

std::string EventUploader::doUploadEvents() {
    // A failure here (the hub worker not set up yet, among others) counts as
    // a failed upload, so that the cycle goes on instead of stopping silently.
    try {
        const Settings s = settings();
        const std::string payload =
            EventDB::buildUploadPayload(EventDB::getEventsToUpload(s.email), s.teamId);
        if (!s.cloudTarget)
            return "{}";
        return EventHubLink::uploadAuditEvents(payload);
    } catch (const std::exception& e) {
        eventLogLine("Ovelin::EventUploader::doUploadEvents", __LINE__, e.what());
        return "{}";
    }
}

void EventUploader::handleEventsUpload(const std::string& replyText) {
    if (!isFailure(replyText)) {
        const Settings s = settings();
        const nlohmann::json reply = nlohmann::json::parse(replyText);
        const auto processed = reply.find("processed_events");
        if (processed != reply.end() && processed->is_array()) {
            std::vector<std::string> uuids;
            for (const nlohmann::json& uuid : *processed)
                if (uuid.is_string())
                    uuids.push_back(uuid.get<std::string>());
            EventDB::markUploadedEvents(uuids);
        }
        EventDB::updateUploadCounters(static_cast<std::uint64_t>(now()), s.email);
    }
    scheduleUpload(-1);
}

std::string EventUploader::uploadVaultSummaryNow() {
    if (!AccountStatus::isVaultSummaryEnabled())
        return kSkipped.dump();
    return doUploadVaultAudit();
}

} // namespace Ovelin
