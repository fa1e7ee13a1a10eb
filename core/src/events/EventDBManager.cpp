#include "events/EventDBManager.h"

#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "security/SafeQL.h"

#include <tuple>

namespace Ovelin {

namespace {

using Values =
    std::tuple<std::string, std::string, std::string, std::string, std::string, std::string, std::int64_t,
               std::string, std::string, std::string, std::string, std::string, std::int32_t, std::string>;
using Row = std::tuple<std::string, std::string, std::string, std::string, std::string, std::string,
                       std::int64_t, std::string, std::string, std::string, std::string, std::string,
                       std::int32_t, std::string, std::string>;

constexpr const char* kInsert =
    "INSERT INTO events_logs (uuid, category, action, priority, actor, target, timestamp, device, software, "
    "ip_address, data, sdata, uploaded, team_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Keeps every IN list well inside the database's parameter limit.
constexpr std::size_t kMarkChunk = 500;

void debug(const char* context, const std::string& prefix, const char* what) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(prefix + what);
}

// Throws the JSON library's error for text that is not valid UTF-8, before
// any statement runs.
Values toValues(const EventRecord& r) {
    using S = EventDBManager;
    return Values{r.uuid,
                  r.category,
                  r.action,
                  r.priority,
                  S::storedText(r.actor),
                  S::storedText(r.target),
                  r.timestamp,
                  S::storedText(r.device),
                  S::storedText(r.software),
                  r.ip_address,
                  S::storedText(r.data),
                  S::storedText(r.sdata),
                  r.uploaded ? 1 : 0,
                  r.team_id};
}

EventRecord fromRow(const Row& row) {
    EventRecord r;
    r.uuid = std::get<0>(row);
    r.category = std::get<1>(row);
    r.action = std::get<2>(row);
    r.priority = std::get<3>(row);
    r.actor = nlohmann::json::parse(std::get<4>(row));
    r.target = nlohmann::json::parse(std::get<5>(row));
    r.timestamp = std::get<6>(row);
    r.device = nlohmann::json::parse(std::get<7>(row));
    r.software = nlohmann::json::parse(std::get<8>(row));
    r.ip_address = std::get<9>(row);
    r.data = nlohmann::json::parse(std::get<10>(row));
    r.sdata = nlohmann::json::parse(std::get<11>(row));
    r.uploaded = std::get<12>(row) != 0;
    r.team_id = std::get<13>(row);
    return r;
}

bool isEmptyValue(const nlohmann::json& value) {
    return value.is_null() || ((value.is_object() || value.is_array()) && value.empty());
}

} // namespace

EventDBManager::EventDBManager(Connection connection) : m_connection(std::move(connection)) {}

std::string EventDBManager::storedText(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

bool EventDBManager::writeEvent(const EventRecord& record) {
    const Values values = toValues(record);
    try {
        m_connection().executor_bind_single(kInsert, values);
        return true;
    } catch (const std::exception& e) {
        debug("Ovelin::EventDBManager::writeEvent", "", e.what());
        return false;
    }
}

bool EventDBManager::writeEvents(const std::vector<EventRecord>& records) {
    std::vector<Values> rows;
    rows.reserve(records.size());
    for (const EventRecord& record : records)
        rows.push_back(toValues(record));
    try {
        m_connection().executor_bind_multiple(kInsert, rows);
        return true;
    } catch (const std::exception& e) {
        debug("Ovelin::EventDBManager::writeEvents", "Insert batch failed: ", e.what());
        return false;
    }
}

std::vector<EventRecord> EventDBManager::getEventsToUpload() {
    std::vector<EventRecord> records;
    try {
        const auto rows = m_connection().executor_ret<Row>("SELECT * FROM events_logs WHERE uploaded = 0;");
        for (const Row& row : rows)
            records.push_back(fromRow(row));
    } catch (const std::exception& e) {
        debug("Ovelin::EventDBManager::getEventsToUpload", "", e.what());
    }
    return records;
}

std::int32_t EventDBManager::getEventsToUploadCount() {
    try {
        const auto rows =
            m_connection().executor_ret<std::int32_t>("SELECT COUNT(*) FROM events_logs WHERE uploaded = 0;");
        return rows.empty() ? 0 : rows.front();
    } catch (const std::exception& e) {
        debug("Ovelin::EventDBManager::getEventsToUploadCount", "", e.what());
        return 0;
    }
}

bool EventDBManager::isEventLoggedRecently(const std::string& category, const std::string& action,
                                           const nlohmann::json& data, std::uint64_t windowSeconds) {
    try {
        const auto window = static_cast<std::int64_t>(windowSeconds);
        std::vector<std::int64_t> counts;
        if (isEmptyValue(data)) {
            counts = m_connection().executor_bind_ret<std::int64_t>(
                "SELECT COUNT(*) FROM events_logs WHERE category = ? AND action = ?  AND timestamp >= "
                "strftime('%s', 'now') - ?;",
                std::make_tuple(category, action, window));
        } else {
            const std::string text = storedText(data);
            counts = m_connection().executor_bind_ret<std::int64_t>(
                "SELECT COUNT(*) FROM events_logs WHERE category = ? AND action = ?  AND data = ?  AND "
                "timestamp >= strftime('%s', 'now') - ?;",
                std::make_tuple(category, action, text, window));
        }
        return !counts.empty() && counts.front() > 0;
    } catch (const std::exception& e) {
        debug("Ovelin::EventDBManager::isEventLoggedRecently", "Error while fetching recent logs count. ",
              e.what());
        return false;
    }
}

bool EventDBManager::markUploadedEvents(const std::vector<std::string>& uuids) {
    try {
        for (std::size_t start = 0; start < uuids.size(); start += kMarkChunk) {
            const std::size_t end = std::min(uuids.size(), start + kMarkChunk);
            std::vector<std::string> chunk(uuids.begin() + static_cast<std::ptrdiff_t>(start),
                                           uuids.begin() + static_cast<std::ptrdiff_t>(end));
            std::string sql = "UPDATE events_logs SET uploaded = 1 WHERE uuid IN (";
            for (std::size_t i = 0; i < chunk.size(); ++i)
                sql += i == 0 ? "?" : ",?";
            sql += ");";
            m_connection().executor_bind_single(sql, chunk);
        }
        return true;
    } catch (const std::exception& e) {
        debug("Ovelin::EventDBManager::markUploadedEvents", "", e.what());
        return false;
    }
}

bool EventDBManager::removeUploadedEvents(std::uint64_t ageSeconds) {
    try {
        m_connection().executor_bind_single(
            "DELETE FROM events_logs WHERE uploaded = 1 AND timestamp <= strftime('%s', 'now') - ?;",
            static_cast<std::int64_t>(ageSeconds));
        return true;
    } catch (const std::exception& e) {
        debug("Ovelin::EventDBManager::removeUploadedEvents", "Error removing uploaded events: ", e.what());
        return false;
    }
}

bool EventDBManager::removeAllEvents() {
    try {
        m_connection().executor_simple("DELETE FROM events_logs");
        return true;
    } catch (const std::exception& e) {
        debug("Ovelin::EventDBManager::removeAllEvents", "", e.what());
        return false;
    }
}

} // namespace Ovelin
