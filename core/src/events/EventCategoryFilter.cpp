#include "events/EventCategoryFilter.h"

#include "events/EventDBManager.h"

namespace Ovelin {

EventCategoryFilter::EventCategoryFilter(EventDBManager& store, ConfigSource config)
    : m_store(store), m_config(std::move(config)) {}

bool EventCategoryFilter::writeEvent(const EventRecord& record, bool force) {
    if (!force && !isCategoryAllowed(record))
        return false;
    return m_store.writeEvent(record);
}

bool EventCategoryFilter::isCategoryAllowed(const EventRecord& record) const {
    return isCategoryAllowed(m_config ? m_config() : nlohmann::json(), record.category);
}

bool EventCategoryFilter::isCategoryAllowed(const nlohmann::json& config, const std::string& category) {
    if (config.is_null() || ((config.is_object() || config.is_array()) && config.empty()))
        return true;
    const nlohmann::json allowed = config.value("category", nlohmann::json::array());
    if (!allowed.is_array())
        return false;
    for (const auto& entry : allowed)
        if (entry.is_string() && entry.get<std::string>() == category)
            return true;
    return false;
}

} // namespace Ovelin
