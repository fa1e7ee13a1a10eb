#pragma once

#include "events/EventRecord.h"

#include <nlohmann/json.hpp>

#include <functional>

namespace Ovelin {

class EventDBManager;

// Decides from the organisation's audit-log configuration whether a single
// event is written at all. Both the store and the configuration belong to the
// filter's owner.
class EventCategoryFilter {
public:
    // Answers the configuration as it stands; null lets every category pass.
    using ConfigSource = std::function<nlohmann::json()>;

    EventCategoryFilter(EventDBManager& store, ConfigSource config);

    // A forced write skips the category rule.
    bool writeEvent(const EventRecord& record, bool force);
    // Null, {} and [] allow every category; otherwise only the categories
    // listed under "category". A configuration that is neither throws the
    // JSON library's type error.
    bool isCategoryAllowed(const EventRecord& record) const;
    static bool isCategoryAllowed(const nlohmann::json& config, const std::string& category);

private:
    EventDBManager& m_store;
    ConfigSource m_config;
};

} // namespace Ovelin
