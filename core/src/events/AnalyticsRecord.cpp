#include "events/AnalyticsRecord.h"

namespace Ovelin {

nlohmann::json AnalyticsRecord::toJson() const {
    nlohmann::json event = {{"uuid", uuid}, {"name", name}, {"timestamp", timestamp}};
    const bool empty = data.is_null() || ((data.is_object() || data.is_array()) && data.empty());
    if (!empty)
        event["data"] = data;
    return event;
}

} // namespace Ovelin
