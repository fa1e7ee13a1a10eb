#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace Ovelin {

// What a caller hands to the audit-event loggers.
struct EventRequest {
    std::string category;
    std::string action;
    std::string team_id;
    nlohmann::json data;   // null or an object
    nlohmann::json sdata;  // secret or personal details; never written to the log
    nlohmann::json target; // whom the event concerns; null, {} or a value
};

} // namespace Ovelin
