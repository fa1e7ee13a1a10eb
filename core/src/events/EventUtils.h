#pragma once

#include "events/EventRecord.h"
#include "events/EventRequest.h"
#include "security/SecureMemory.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace Ovelin {

// The audit-event vocabulary and the small helpers the loggers share.
class EventUtils {
public:
    using Key = std::pair<std::string, std::string>; // (category, action)
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };
    using PriorityMap = std::unordered_map<Key, std::string, KeyHash>;

    EventUtils() = delete;

    // The catalogue: (category, action) -> "HIGH", "MEDIUM" or "LOW". Built once.
    static const PriorityMap& getPriorityMap();
    // Action first: the priority of the pair, "UNKNOWN" when it is not catalogued.
    static std::string getPriority(const std::string& action, const std::string& category);

    // The actions that may be logged while the secure settings are closed.
    static const std::unordered_set<std::string>& cachedEventActions();
    static bool isCachedEventAllowed(const std::string& action);

    // null, {} and [] give {}; anything else becomes {"email": target}.
    static nlohmann::json makeTarget(const nlohmann::json& target);
    // The signed-in hub user: {"email", "name", "teamuser_id"}.
    static nlohmann::json currentActor();
    // The stored record of a request, with a new uuid, the catalogue priority,
    // this installation's device and software and the current time.
    static EventRecord buildRecord(const EventRequest& request, const nlohmann::json& actor);

    // 64 lowercase hex digits from 32 random bytes; null when no bytes came.
    static std::unique_ptr<secure_string> generateCachePassword();
    // The program's own 100-letter password of the secondary event cache.
    static std::unique_ptr<secure_string> staticCachePassword();
    // password followed by the static password; null for null.
    static std::unique_ptr<secure_string> deriveCachePassword(const secure_string* password);
};

} // namespace Ovelin
