#include "events/EventDB.h"

#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "security/SafeQL.h"
#include "security/SecureSettings.h"

#include <tuple>

namespace Ovelin {

namespace {

void debug(const char* context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

using Row =
    std::tuple<std::string, std::string, std::string, std::int64_t, std::string, std::string, std::string,
               std::string, std::string, std::string, std::int64_t, std::string, std::string, std::string>;

} // namespace

std::vector<LegacyEventRecord> EventDB::getEventsToUpload(const std::string& accountKey) {
    std::vector<LegacyEventRecord> records;
    try {
        const std::vector<Row> rows = SecureSettings::instance().database().executor_bind_ret<Row>(
            "SELECT * FROM events WHERE uploaded = 0 AND team_id = ?;", std::make_tuple(accountKey));
        for (const Row& row : rows) {
            // The two unsent JSON columns must still be JSON: a row that is
            // not stops the conversion there.
            std::ignore = nlohmann::json::parse(std::get<4>(row));
            std::ignore = nlohmann::json::parse(std::get<5>(row));
            LegacyEventRecord record;
            record.uuid = std::get<0>(row);
            record.action = std::get<1>(row);
            record.type = std::get<2>(row);
            record.severity = std::get<3>(row);
            record.appPackage = std::get<6>(row);
            record.appVersion = std::get<7>(row);
            record.remoteAddress = std::get<8>(row);
            record.device = nlohmann::json::parse(std::get<9>(row));
            record.time = std::get<10>(row);
            record.location = std::get<11>(row);
            records.push_back(std::move(record));
        }
    } catch (const std::exception& e) {
        debug("Ovelin::EventDB::getEventsToUpload", e.what());
    }
    return records;
}

bool EventDB::markUploadedEvents(const std::vector<std::string>& uuids) {
    if (uuids.empty())
        return true;
    try {
        std::string sql = "UPDATE events SET uploaded = 1 WHERE uuid IN (";
        for (std::size_t i = 0; i < uuids.size(); ++i)
            sql += i == 0 ? "?" : ",?";
        sql += ");";
        SecureSettings::instance().database().executor_bind_single(sql, uuids);
        return true;
    } catch (const std::exception& e) {
        debug("Ovelin::EventDB::markUploadedEvents", e.what());
        return false;
    }
}

std::uint64_t EventDB::getCounterValue(const std::string& key, const std::string& accountKey) {
    return SecureSettings::instance().getUInt64ValueForKey(key, 0, kCounterVault, accountKey);
}

bool EventDB::setCounterValue(const std::string& key, std::uint64_t value, const std::string& accountKey) {
    return SecureSettings::instance().setUInt64ValueForKey(key, value, kCounterVault, accountKey);
}

std::pair<std::uint64_t, std::uint64_t> EventDB::getUploadCounters(const std::string& accountKey) {
    return {getCounterValue(kCountKey, accountKey), getCounterValue(kLastUploadedKey, accountKey)};
}

bool EventDB::hasEventsToUpload(const std::string& accountKey) {
    return getCounterValue(kCountKey, accountKey) > 0;
}

bool EventDB::updateUploadCounters(std::uint64_t time, const std::string& accountKey) {
    if (!setCounterValue(kCountKey, 0, accountKey))
        return false;
    return setCounterValue(kLastUploadedKey, time, accountKey);
}

std::string EventDB::buildUploadPayload(const std::vector<LegacyEventRecord>& records,
                                        const std::string& teamId) {
    nlohmann::json events; // null when nothing waits
    for (const LegacyEventRecord& r : records) {
        events.push_back({{"action", r.action},
                          {"app_package", r.appPackage},
                          {"app_version", r.appVersion},
                          {"device", r.device},
                          {"extra", nullptr},
                          {"location", r.location},
                          {"remote_address", r.remoteAddress},
                          {"s_data", nullptr},
                          {"severity", r.severity},
                          {"time", static_cast<std::uint64_t>(r.time < 0 ? 0 : r.time)},
                          {"type", r.type},
                          {"uuid", r.uuid}});
    }
    return nlohmann::json{{"events", events}, {"team_slug", teamId}}.dump();
}

} // namespace Ovelin
