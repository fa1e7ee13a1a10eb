#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace Ovelin {

// One usage-analytics event: a row of app_analytics.
struct AnalyticsRecord {
    std::string uuid;
    std::string name;
    std::string frequency;
    std::uint64_t timestamp = 0;
    bool uploaded = false;
    nlohmann::json data = nlohmann::json::object();
    nlohmann::json extra = nlohmann::json::object();

    // The event as the account server receives it: uuid, name, timestamp and,
    // when there is any, data. Frequency, upload flag and extra stay here.
    nlohmann::json toJson() const;
};

} // namespace Ovelin
