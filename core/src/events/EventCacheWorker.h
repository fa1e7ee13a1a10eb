#pragma once

#include "events/EventCategoryFilter.h"
#include "events/EventDBManager.h"
#include "events/EventPreferencesManager.h"
#include "events/EventRequest.h"
#include "events/IEventUploadScheduler.h"
#include "security/SecureMemory.h"

#include <nlohmann/json.hpp>

#include <memory>

namespace Ovelin {

class EventCacheDB;

// Works on the open event cache database: its events, its preferences (hub
// settings, signed-in hub user, upload token) and its uploads.
class EventCacheWorker {
public:
    explicit EventCacheWorker(EventCacheDB& database);
    ~EventCacheWorker();
    EventCacheWorker(const EventCacheWorker&) = delete;
    EventCacheWorker& operator=(const EventCacheWorker&) = delete;

    EventDBManager& store() { return m_store; }
    EventPreferencesManager& preferences() { return m_preferences; }

    // Throws the JSON parser's error when the stored text is not JSON.
    nlohmann::json getActorInfo();
    // Stores the signed-in hub user when it changed.
    void updateActorInfo();
    // Builds the record and writes it; a non-zero bypass skips the category rule.
    bool logEvent(const EventRequest& request, int bypass);

    nlohmann::json getAuxServerData();
    void setAuxServerData(const nlohmann::json& settings);
    secure_string getAuxServerUnsecuredToken();
    void setAuxServerUnsecuredToken(const secure_string& token);
    // Only while the secure settings are closed; 0 means at once.
    void scheduleCachedEventsUpload(std::int64_t delaySeconds);

    static constexpr const char* kAuxServerData = "aux_server_data";
    static constexpr const char* kActorInfo = "actor_info";
    static constexpr const char* kUnsecuredToken = "AUX_SERVER_UNSECURED_TOKEN";

private:
    EventDBManager m_store;
    EventPreferencesManager m_preferences;
    EventCategoryFilter m_filter;
    // Last member: destroyed first, which ends its pending uploads.
    std::unique_ptr<IEventUploadScheduler> m_scheduler;
};

} // namespace Ovelin
