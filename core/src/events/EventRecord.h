#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace Ovelin {

// One stored audit event: a row of events_logs (the table's extra column is
// never read or written).
struct EventRecord {
    std::string uuid;
    std::string action;
    std::string category;
    std::string priority;
    std::string ip_address;
    std::string team_id;
    nlohmann::json actor = nlohmann::json::object();
    nlohmann::json target = nlohmann::json::object();
    nlohmann::json device = nlohmann::json::object();
    nlohmann::json software = nlohmann::json::object();
    nlohmann::json data = nlohmann::json::object();
    nlohmann::json sdata = nlohmann::json::object();
    std::int64_t timestamp = 0;
    bool uploaded = false;
};

} // namespace Ovelin
