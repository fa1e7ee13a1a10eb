#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Ovelin {

// One row of the older audit event table "events" as it is uploaded.
struct LegacyEventRecord {
    std::string uuid;
    std::string action;
    std::string type;
    std::int64_t severity = 0;
    std::string appPackage;
    std::string appVersion;
    std::string remoteAddress;
    nlohmann::json device;
    std::int64_t time = 0;
    std::string location;
};

// The older audit event table "events" of the secure settings and the two
// per-account counters that decide when its rows are due. Nothing here
// creates the table: without it there is simply nothing to send.
class EventDB {
public:
    static constexpr const char* kCountKey = "event_count";
    static constexpr const char* kLastUploadedKey = "event_last_uploaded_at";
    static constexpr const char* kCounterVault = "team-primary";

    EventDB() = delete;

    // The account's rows not yet uploaded; on a failure, the rows converted before it.
    static std::vector<LegacyEventRecord> getEventsToUpload(const std::string& accountKey);
    static bool markUploadedEvents(const std::vector<std::string>& uuids);
    static std::uint64_t getCounterValue(const std::string& key, const std::string& accountKey);
    static bool setCounterValue(const std::string& key, std::uint64_t value, const std::string& accountKey);
    static std::pair<std::uint64_t, std::uint64_t> getUploadCounters(const std::string& accountKey);
    static bool hasEventsToUpload(const std::string& accountKey);
    // The count goes to 0 and, only when that worked, the upload time is set.
    static bool updateUploadCounters(std::uint64_t time, const std::string& accountKey);
    static std::string buildUploadPayload(const std::vector<LegacyEventRecord>& records,
                                          const std::string& teamId);
};

} // namespace Ovelin
