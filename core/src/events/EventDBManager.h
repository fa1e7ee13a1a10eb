#pragma once

#include "events/EventRecord.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Ovelin {

class SafeQL;

// Every statement on the events_logs table of one encrypted database. The
// connection is looked up for each statement, so the store follows its
// database through closing and reopening; a closed database is a failure of
// that statement. No operation throws a database error: failures become the
// result value and one Debug line.
class EventDBManager {
public:
    using Connection = std::function<SafeQL&()>;

    explicit EventDBManager(Connection connection);

    bool writeEvent(const EventRecord& record);
    // All rows or none: a batch that fails part-way leaves nothing behind, so
    // that a caller can retry the same batch later.
    bool writeEvents(const std::vector<EventRecord>& records);
    // The rows not yet uploaded; on a failure, the rows read before it.
    std::vector<EventRecord> getEventsToUpload();
    std::int32_t getEventsToUploadCount();
    // An event of the category and action (and, unless data is empty, of the
    // same data) logged within the last windowSeconds, uploaded or not.
    bool isEventLoggedRecently(const std::string& category, const std::string& action,
                               const nlohmann::json& data, std::uint64_t windowSeconds);
    bool markUploadedEvents(const std::vector<std::string>& uuids);
    bool removeUploadedEvents(std::uint64_t ageSeconds);
    bool removeAllEvents();

    // The compact JSON text under which a value is stored and compared.
    static std::string storedText(const nlohmann::json& value);

private:
    Connection m_connection;
};

} // namespace Ovelin
