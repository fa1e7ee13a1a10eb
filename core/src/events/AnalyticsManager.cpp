#include "events/AnalyticsManager.h"

#include "commands/NotificationManager.h"
#include "events/AnalyticsEvents.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "security/SecureSettings.h"
#include "utils/DateUtils.h"

namespace Ovelin {

namespace {

void debug(const char* context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

std::string valueText(const nlohmann::json& data) {
    if (!data.is_object())
        return {};
    const auto value = data.find("value");
    if (value == data.end())
        return {};
    return value->is_string() ? value->get<std::string>() : value->dump();
}

std::int64_t valueNumber(const nlohmann::json& data) {
    if (!data.is_object())
        return -1;
    const auto value = data.find("value");
    return value != data.end() && value->is_number_integer() ? value->get<std::int64_t>() : -1;
}

} // namespace

AnalyticsManager::AnalyticsManager() : m_buffer(m_store) {}

void AnalyticsManager::setUploader(std::unique_ptr<IAnalyticsUploader> uploader) {
    std::lock_guard lock(m_uploaderMutex);
    m_uploader = std::move(uploader);
}

bool AnalyticsManager::isAnalyticsLoggingDisabled() {
    SecureSettings& settings = SecureSettings::instance();
    if (settings.getIntValueForKey(kSharingSetting, 0) == 0)
        return true;
    return settings.getIntValueForKey(kDisabledSetting, 0) != 0;
}

bool AnalyticsManager::logAnalyticsEventNow(const std::string& name, const nlohmann::json& data) {
    if (isAnalyticsLoggingDisabled())
        return false;
    AnalyticsRecord record;
    record.uuid = generateUuid();
    record.name = name;
    record.frequency = AnalyticsEvents::eventFrequency(name);
    record.timestamp = currentTimeSeconds();
    record.uploaded = false;
    record.data = data;
    record.extra = nlohmann::json::object();
    const bool result = m_buffer.addRecord(record);
    if (result && Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, "Ovelin::AnalyticsManager::logAnalyticsEventNow")
            .append("Analytics event logged successfully. Name :: " + name + " Data :: " + data.dump());
    if (AnalyticsEvents::isImmediateUploadEvent(name) || m_buffer.isUploadDue())
        scheduleUpload(0);
    return result;
}

bool AnalyticsManager::logAnalyticsEvent(const std::string& name, std::int64_t value, bool skipIfUnchanged) {
    const nlohmann::json data{{"value", value}};
    if (skipIfUnchanged && isSameAsLatestEvent(name, data)) {
        debug("Ovelin::AnalyticsManager::logAnalyticsEvent",
              "Analytics event already logged. Skipping... Name :: " + name);
        return true;
    }
    return logAnalyticsEventNow(name, data);
}

bool AnalyticsManager::logAnalyticsEvent(const std::string& name, const std::string& value,
                                         bool skipIfUnchanged) {
    const nlohmann::json data{{"value", value}};
    if (skipIfUnchanged && isSameAsLatestEvent(name, data)) {
        debug("Ovelin::AnalyticsManager::logAnalyticsEvent",
              "Analytics event already logged. Skipping... Name :: " + name);
        return true;
    }
    return logAnalyticsEventNow(name, data);
}

bool AnalyticsManager::logAnalyticsEvent(const std::string& name, const char* value, bool skipIfUnchanged) {
    return logAnalyticsEvent(name, std::string(value ? value : ""), skipIfUnchanged);
}

bool AnalyticsManager::logAnalyticsEvent(const std::string& name) {
    return logAnalyticsEventNow(name, nlohmann::json::object());
}

bool AnalyticsManager::logAnalyticsEventWithValue(const std::string& name, std::int64_t count) {
    return logAnalyticsEvent(name, static_cast<std::int64_t>(AnalyticsEvents::countBucket(count)), true);
}

bool AnalyticsManager::logAnalyticsEventWithVaultCount(const std::string& name, std::int64_t count) {
    return logAnalyticsEvent(name, static_cast<std::int64_t>(AnalyticsEvents::vaultCountBucket(count)), true);
}

bool AnalyticsManager::logAnalyticsEventOncePerValue(const std::string& name, const std::string& value) {
    for (const AnalyticsRecord& row : m_store.getAllAnalyticsEvents(name))
        if (valueText(row.data) == value)
            return true;
    return logAnalyticsEvent(name, value, false);
}

bool AnalyticsManager::logStorageEvent(const std::string& name, std::int32_t cloudType) {
    const std::int64_t kind = AnalyticsEvents::storageKind(cloudType);
    std::vector<AnalyticsRecord> candidates;
    for (AnalyticsRecord& record : m_buffer.allRecords())
        if (record.name == name)
            candidates.push_back(std::move(record));
    if (SecureSettings::instance().isOpen())
        for (AnalyticsRecord& record : m_store.getAllAnalyticsEvents(name))
            candidates.push_back(std::move(record));
    for (const AnalyticsRecord& candidate : candidates)
        if (valueNumber(candidate.data) == kind)
            return true;
    return logAnalyticsEvent(name, kind, false);
}

bool AnalyticsManager::isSameAsLatestEvent(const std::string& name, const nlohmann::json& data) {
    const auto latest = m_store.getLatestAnalyticsEvent(name);
    return latest && latest->data == data;
}

bool AnalyticsManager::isBackfillRequired() {
    if (isAnalyticsLoggingDisabled())
        return false;
    return SecureSettings::instance().getIntValueForKey(kBackfillSetting, 1) != 0;
}

void AnalyticsManager::setBackfillRequired(bool required) {
    if (isAnalyticsLoggingDisabled())
        return;
    SecureSettings::instance().setIntValueForKey(kBackfillSetting, required ? 1 : 0);
}

void AnalyticsManager::runBackfill() {
    NotificationManager::instance().notify("analytics_backfill_required", "master", "{}", "primary", "local");
    AnalyticsEvents::backfillEvents();
    setBackfillRequired(false);
}

void AnalyticsManager::scheduleUpload(std::uint64_t seconds) {
    std::lock_guard lock(m_uploaderMutex);
    if (m_uploader)
        m_uploader->scheduleUpload(seconds);
}

bool AnalyticsManager::logFromDesktop(const std::string& name, const std::string& dataText) {
    static constexpr const char* kContext = "Ovelin::MethodProcessor::logAnalyticsEvent";
    try {
        const nlohmann::json data = nlohmann::json::parse(dataText.empty() ? std::string("{}") : dataText);
        if (AnalyticsEvents::isKeepNewestEvent(name) && isSameAsLatestEvent(name, data)) {
            debug(kContext, "Analytics event already logged. Skipping... Name :: " + name);
            return true;
        }
        return logAnalyticsEventNow(name, data);
    } catch (const nlohmann::json::parse_error& e) {
        debug(kContext, std::string("JSON parse error: ") + e.what());
    } catch (const std::exception& e) {
        debug(kContext, std::string("Standard exception: ") + e.what());
    } catch (...) {
        debug(kContext, "Unknown exception occurred.");
    }
    return false;
}

} // namespace Ovelin
