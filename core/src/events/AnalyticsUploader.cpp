#include "events/AnalyticsUploader.h"

#include "account/AccountServerApiHandler.h"
#include "events/AnalyticsEvents.h"
#include "events/AnalyticsManager.h"
#include "foundation/Config.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "security/AccountStatus.h"
#include "security/SecureSettings.h"
#include "utils/TimerRegistry.h"

#include <algorithm>
#include <limits>

namespace Ovelin {

namespace {

std::mutex& senderMutex() {
    static std::mutex m;
    return m;
}

AnalyticsUploader::Sender& storedSender() {
    static AnalyticsUploader::Sender sender;
    return sender;
}

nlohmann::json send(const nlohmann::json& body) {
    AnalyticsUploader::Sender sender;
    {
        std::lock_guard lock(senderMutex());
        sender = storedSender();
    }
    return sender ? sender(body) : accountServerApi().uploadAnalytics(body);
}

bool isPresent(const nlohmann::json& value) {
    return !value.is_null() && !((value.is_object() || value.is_array()) && value.empty());
}

bool successOf(const nlohmann::json& reply) {
    if (!reply.is_object())
        return false;
    const auto success = reply.find("success");
    return success != reply.end() && success->is_boolean() && success->get<bool>();
}

} // namespace

AnalyticsUploader::AnalyticsUploader(AnalyticsManager& manager) : m_manager(manager) {}

AnalyticsUploader::~AnalyticsUploader() {
    // The pending timer would otherwise call into a destroyed uploader.
    {
        std::lock_guard lock(m_timerMutex);
        m_stopped = true;
        TimerRegistry::instance().cancel(m_timerKey);
        m_timerKey.clear();
    }
    stopTasks();
}

void AnalyticsUploader::setSender(Sender sender) {
    std::lock_guard lock(senderMutex());
    storedSender() = std::move(sender);
}

void AnalyticsUploader::scheduleUpload(std::uint64_t seconds) {
    const std::int32_t delay = seconds == 0 ? 2
                                            : static_cast<std::int32_t>(std::min<std::uint64_t>(
                                                  seconds, std::numeric_limits<std::int32_t>::max()));
    std::lock_guard lock(m_timerMutex);
    if (m_stopped)
        return;
    TimerRegistry& timers = TimerRegistry::instance();
    timers.cancel(m_timerKey);
    m_timerKey = timers.schedule(&AnalyticsUploader::onUploadTimer, this, delay, "{}");
}

void AnalyticsUploader::onUploadTimer(const std::string&) {
    runAsync(&AnalyticsUploader::runUpload, [this](const std::string& result) { onUploadFinished(result); });
}

std::string AnalyticsUploader::runUpload() {
    // A run that cannot finish (the account server client not set up yet,
    // among others) is a failed run: the next one follows after the retry
    // delay instead of the uploader falling silent.
    try {
        return collectAndUpload();
    } catch (const std::exception& e) {
        if (Logger::isLevelEnabled(LogLevel::Debug))
            LogMessage(LogLevel::Debug, "Ovelin::AnalyticsUploader::runUpload").append(e.what());
        return nlohmann::json{{"success", false}}.dump();
    }
}

std::string AnalyticsUploader::collectAndUpload() {
    const bool hasAccount = isPresent(AccountStatus::load());
    AnalyticsRecordBuffer& buffer = m_manager.buffer();
    nlohmann::json result;
    if (!SecureSettings::instance().isOpen()) {
        const std::vector<AnalyticsRecord> pending = buffer.pendingRecords();
        if (pending.empty())
            result = {{"success", true}};
        else if (hasAccount)
            result = uploadAllAnalytics(pending);
        else
            result = {{"uploaded_analytics", nlohmann::json::array()}, {"success", false}};
    } else if (hasAccount) {
        // Every kept record goes into the store with its own upload flag; one
        // the store refuses stays in memory rather than being dropped.
        buffer.moveToStore();
        const std::vector<AnalyticsRecord> pending = m_manager.store().getPendingAnalytics();
        result = pending.empty() ? nlohmann::json{{"success", true}} : uploadAllAnalytics(pending);
    } else {
        result = {{"success", true}};
    }
    return result.dump();
}

nlohmann::json AnalyticsUploader::uploadHeader() {
    const nlohmann::json policies = AccountStatus::clientPolicies();
    std::string cloud;
    if (policies.is_object()) {
        const auto value = policies.find("cloud");
        if (value != policies.end() && value->is_string())
            cloud = value->get<std::string>();
    }
    nlohmann::json header = {{"isb2b", AccountStatus::isOrganizationTeam()},
                             {"cloud", cloud},
                             {"teamuser_id", AccountStatus::teamUserId()}};
    const std::string team = AccountStatus::teamId();
    if (!team.empty())
        header["team_slug"] = team;
    return header;
}

nlohmann::json AnalyticsUploader::uploadAllAnalytics(const std::vector<AnalyticsRecord>& records) {
    if (m_manager.isAnalyticsLoggingDisabled()) {
        if (Logger::isLevelEnabled(LogLevel::Debug))
            LogMessage(LogLevel::Debug, "Ovelin::AnalyticsUploader::uploadAllAnalytics")
                .append("Analytics upload not required. Logging disabled.");
        return {{"success", true}};
    }
    const nlohmann::json header = uploadHeader();
    nlohmann::json accepted = nlohmann::json::array();
    bool success = true;
    for (std::size_t start = 0; start < records.size(); start += kBatchSize) {
        const std::size_t end = std::min(records.size(), start + kBatchSize);
        nlohmann::json events = nlohmann::json::array();
        std::vector<std::string> uuids;
        for (std::size_t i = start; i < end; ++i) {
            events.push_back(records[i].toJson());
            uuids.push_back(records[i].uuid);
        }
        nlohmann::json body = header;
        body["events"] = std::move(events);
        const bool ok = successOf(send(body));
        if (ok)
            for (const std::string& uuid : uuids)
                accepted.push_back(uuid);
        success = success && ok;
    }
    return {{"uploaded_analytics", accepted}, {"success", success}};
}

void AnalyticsUploader::onUploadFinished(const std::string& text) {
    const nlohmann::json result = nlohmann::json::parse(text, nullptr, false);
    bool success = false;
    std::vector<std::string> uploaded;
    if (!result.is_discarded() && result.is_object()) {
        success = successOf(result);
        const auto list = result.find("uploaded_analytics");
        if (list != result.end() && list->is_array())
            for (const nlohmann::json& uuid : *list)
                if (uuid.is_string())
                    uploaded.push_back(uuid.get<std::string>());
    }
    const bool open = SecureSettings::instance().isOpen();
    if (!uploaded.empty()) {
        if (open) {
            if (!Config::instance().isSubordinateApp()) {
                m_manager.store().markAsUploaded(uploaded);
                m_manager.store().removeUploadedEvents(AnalyticsEvents::keepNewestEventNames(),
                                                       AnalyticsEvents::neverRemovedEventNames());
            }
        } else {
            m_manager.buffer().markUploaded(uploaded);
        }
    }
    if (open)
        m_manager.store().cleanupEvents(kMaxStoredRows);
    scheduleUpload(success ? kSuccessSeconds : kRetrySeconds);
}

} // namespace Ovelin
