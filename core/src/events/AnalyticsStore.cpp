#include "events/AnalyticsStore.h"

#include "events/EventDBManager.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "security/SecureSettings.h"

#include <tuple>

namespace Ovelin {

namespace {

using Row =
    std::tuple<std::string, std::string, std::string, std::int64_t, std::int32_t, std::string, std::string>;

constexpr std::size_t kChunk = 500;

void debug(const char* context, const char* what) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(what);
}

SafeQL& db() {
    return SecureSettings::instance().database();
}

AnalyticsRecord fromRow(const Row& row) {
    AnalyticsRecord r;
    r.uuid = std::get<0>(row);
    r.name = std::get<1>(row);
    r.data = nlohmann::json::parse(std::get<2>(row));
    r.timestamp = static_cast<std::uint64_t>(std::get<3>(row));
    r.uploaded = std::get<4>(row) != 0;
    r.frequency = std::get<5>(row);
    r.extra = nlohmann::json::parse(std::get<6>(row));
    return r;
}

// Converts until the first row that does not parse.
std::vector<AnalyticsRecord> convert(const std::vector<Row>& rows, const char* context) {
    std::vector<AnalyticsRecord> records;
    try {
        for (const Row& row : rows)
            records.push_back(fromRow(row));
    } catch (const std::exception& e) {
        debug(context, e.what());
    }
    return records;
}

std::string placeholders(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += i == 0 ? "?" : ",?";
    return text;
}

constexpr const char* kColumns =
    "SELECT uuid, name, data, timestamp, uploaded, frequency, extra FROM app_analytics";

} // namespace

bool AnalyticsStore::saveRecord(const AnalyticsRecord& record) {
    try {
        const std::string data = EventDBManager::storedText(record.data);
        db().executor_bind_single(
            "INSERT INTO app_analytics (uuid, name, data, timestamp, uploaded, frequency) SELECT ?, ?, ?, ?, "
            "?, ? "
            "WHERE NOT EXISTS (SELECT 1 FROM app_analytics WHERE name = ? AND data = ? AND frequency = ?);",
            std::make_tuple(record.uuid, record.name, data, static_cast<std::int64_t>(record.timestamp),
                            record.uploaded ? 1 : 0, record.frequency, record.name, data,
                            std::string("once")));
        return true;
    } catch (const std::exception& e) {
        debug("Ovelin::AnalyticsStore::saveRecord", e.what());
        return false;
    }
}

std::vector<AnalyticsRecord> AnalyticsStore::getAllAnalyticsEvents(const std::string& name) {
    static constexpr const char* kContext = "Ovelin::AnalyticsStore::getAllAnalyticsEvents";
    try {
        return convert(db().executor_bind_ret<Row>(std::string(kColumns) + " WHERE name = ?;", name),
                       kContext);
    } catch (const std::exception& e) {
        debug(kContext, e.what());
        return {};
    }
}

std::optional<AnalyticsRecord> AnalyticsStore::getLatestAnalyticsEvent(const std::string& name) {
    try {
        const auto rows = db().executor_bind_ret<Row>(
            std::string(kColumns) + " WHERE name = ? ORDER BY timestamp DESC LIMIT 1;", name);
        if (rows.empty())
            return std::nullopt;
        return fromRow(rows.front());
    } catch (const std::exception& e) {
        debug("Ovelin::AnalyticsStore::getLatestAnalyticsEvent", e.what());
        return std::nullopt;
    }
}

std::int32_t AnalyticsStore::getEventsToUploadCount() {
    try {
        const auto rows =
            db().executor_ret<std::int32_t>("SELECT COUNT(*) FROM app_analytics WHERE uploaded = 0;");
        return rows.empty() ? 0 : rows.front();
    } catch (const std::exception& e) {
        debug("Ovelin::AnalyticsStore::getEventsToUploadCount", e.what());
        return 0;
    }
}

std::vector<AnalyticsRecord> AnalyticsStore::getPendingAnalytics() {
    static constexpr const char* kContext = "Ovelin::AnalyticsStore::getPendingAnalytics";
    try {
        return convert(db().executor_ret<Row>(std::string(kColumns) + " WHERE uploaded = 0;"), kContext);
    } catch (const std::exception& e) {
        debug(kContext, e.what());
        return {};
    }
}

std::vector<AnalyticsRecord> AnalyticsStore::getPendingAnalytics(const std::set<std::string>& names) {
    static constexpr const char* kContext = "Ovelin::AnalyticsStore::getPendingAnalytics";
    try {
        const std::vector<std::string> list(names.begin(), names.end());
        const std::string sql =
            std::string(kColumns) + " WHERE uploaded = 0  AND name IN (" + placeholders(list.size()) + ")";
        return convert(db().executor_bind_ret<Row>(sql, list), kContext);
    } catch (const std::exception& e) {
        debug(kContext, e.what());
        return {};
    }
}

bool AnalyticsStore::markAsUploaded(const std::vector<std::string>& uuids) {
    try {
        for (std::size_t start = 0; start < uuids.size(); start += kChunk) {
            const std::size_t end = std::min(uuids.size(), start + kChunk);
            const std::vector<std::string> chunk(uuids.begin() + static_cast<std::ptrdiff_t>(start),
                                                 uuids.begin() + static_cast<std::ptrdiff_t>(end));
            db().executor_bind_single("UPDATE app_analytics SET uploaded = 1 WHERE uuid IN (" +
                                          placeholders(chunk.size()) + ")",
                                      chunk);
        }
        return true;
    } catch (const std::exception& e) {
        debug("Ovelin::AnalyticsStore::markAsUploaded", e.what());
        return false;
    }
}

bool AnalyticsStore::removeUploadedEvents(const std::set<std::string>& keepNewest,
                                          const std::set<std::string>& neverRemoved) {
    try {
        std::string sql = "DELETE FROM app_analytics AS main WHERE uploaded = 1 AND frequency != 'once' ";
        std::vector<std::string> params;
        if (!keepNewest.empty()) {
            sql += "AND (name NOT IN (" + placeholders(keepNewest.size()) +
                   ") OR timestamp < (SELECT MAX(sub.timestamp) FROM app_analytics AS sub WHERE sub.name = "
                   "main.name)) ";
            params.insert(params.end(), keepNewest.begin(), keepNewest.end());
        }
        if (!neverRemoved.empty()) {
            sql += "AND name NOT IN (" + placeholders(neverRemoved.size()) + ") ";
            params.insert(params.end(), neverRemoved.begin(), neverRemoved.end());
        }
        db().executor_bind_single(sql, params);
        return true;
    } catch (const std::exception& e) {
        debug("Ovelin::AnalyticsStore::removeUploadedEvents", e.what());
        return false;
    }
}

bool AnalyticsStore::cleanupEvents(std::int32_t maxRows) {
    if (maxRows <= 0)
        return true;
    try {
        const std::string max = std::to_string(maxRows);
        db().executor_simple(
            "DELETE FROM app_analytics WHERE uuid IN (SELECT uuid FROM app_analytics ORDER BY "
            "timestamp ASC LIMIT (SELECT CASE WHEN COUNT(*) > " +
            max + " THEN COUNT(*) - " + max + " ELSE 0 END FROM app_analytics))");
        return true;
    } catch (const std::exception& e) {
        debug("Ovelin::AnalyticsStore::cleanupEvents", e.what());
        return false;
    }
}

} // namespace Ovelin
