#pragma once

#include "events/AnalyticsRecord.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Ovelin {

// The statements on app_analytics in the secure settings database. Holds no
// state and never opens the database; every failure (a closed database among
// them) is logged and answered with the operation's failure value. Names and
// uuids always travel as bound parameters.
class AnalyticsStore {
public:
    // Inserts unless a "once" row with the same name and data text exists
    // (true also then); false on failure, such as a repeated uuid.
    bool saveRecord(const AnalyticsRecord& record);
    std::vector<AnalyticsRecord> getAllAnalyticsEvents(const std::string& name);
    std::optional<AnalyticsRecord> getLatestAnalyticsEvent(const std::string& name);
    std::int32_t getEventsToUploadCount();
    std::vector<AnalyticsRecord> getPendingAnalytics();
    std::vector<AnalyticsRecord> getPendingAnalytics(const std::set<std::string>& names);
    bool markAsUploaded(const std::vector<std::string>& uuids);
    // Deletes uploaded rows except "once" rows, the newest rows of the
    // keep-newest names and every row of the never-removed names.
    bool removeUploadedEvents(const std::set<std::string>& keepNewest,
                              const std::set<std::string>& neverRemoved);
    // Keeps at most maxRows rows, deleting the oldest.
    bool cleanupEvents(std::int32_t maxRows);
};

} // namespace Ovelin
