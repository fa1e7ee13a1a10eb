#pragma once

#include "events/EventCacheDB.h"
#include "events/EventRecord.h"
#include "events/EventRequest.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace Ovelin {

class EventCacheWorker;

// The core root's event cache: chooses and opens the primary or secondary
// cache at launch and at unlock, keeps its passwords, and logs into it while
// the secure settings are closed.
class EventCacheManager : public EventCacheDB {
public:
    EventCacheManager();
    ~EventCacheManager();

    static constexpr const char* kCredentialKey = "Ovelin/Settings";
    static constexpr const char* kPasswordSetting = "event_cache_db_key";
    static constexpr const char* kCreatedSetting = "eventcache_db_created_timestamp";

    // At launch, before any unlock: asks the credential store for the primary
    // password, or opens the secondary cache when there is no primary file.
    void openCacheOnLaunch();
    // The credential store's answer (empty when the read failed).
    void handleCachePasswordFromSecureKeychain(const secure_string& password);
    bool openCacheDb(const secure_string& password);
    // A new primary cache with a new password (at unlock).
    bool initWithPrimaryCacheDB(const nlohmann::json& hubSettings);
    // Reopens the primary with the stored password (at unlock).
    bool openPrimaryCacheDB(const secure_string& password);
    // Deletes the current cache file, its credential-store entry and its settings.
    void removeEventCache();
    void setupWorker();

    bool logEventNow(EventRequest request, int flags);
    bool validateEventLogsActor();
    // The cached hub settings; {} when closed or absent.
    nlohmann::json getDataForAuxServer();
    std::string getCachedTeamId();
    std::string getCachedTeamUserId();
    std::vector<EventRecord> getCachedEvents();
    bool removeCachedEvents();
    secure_string getAuxServerUnsecuredToken();
    void setAuxServerUnsecuredToken(const secure_string& token);
    void removeCacheValue(const std::string& key);

    // Null until the first successful open.
    EventCacheWorker* worker();

private:
    void openSecondaryWithWorker();

    std::unique_ptr<EventCacheWorker> m_worker;
};

} // namespace Ovelin
