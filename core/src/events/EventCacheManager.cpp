#include "events/EventCacheManager.h"

#include "events/EventCacheWorker.h"
#include "events/EventUtils.h"
#include "foundation/Config.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "security/SecureSettings.h"
#include "utils/PlatformUtils.h"

namespace Ovelin {

namespace {

void debug(const char* context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

// The credential store takes plain text; the copy is wiped right after.
void storeInCredentialStore(const secure_string& password) {
    std::string copy(password.data(), password.size());
    PlatformUtils::setSecureValue(EventCacheManager::kCredentialKey, copy);
    SecureMemory::wipe(copy.data(), copy.size());
}

} // namespace

EventCacheManager::EventCacheManager() = default;

EventCacheManager::~EventCacheManager() {
    std::lock_guard lock(m_mutex);
    m_worker.reset();
    closeConnection();
}

EventCacheWorker* EventCacheManager::worker() {
    std::lock_guard lock(m_mutex);
    return m_worker.get();
}

void EventCacheManager::openSecondaryWithWorker() {
    if (openOrCreateSecondaryCacheDB())
        setupWorker();
}

void EventCacheManager::openCacheOnLaunch() {
    if (primaryCacheDBExists()) {
        PlatformUtils::readSecureValue(kCredentialKey);
        return;
    }
    openSecondaryWithWorker();
}

void EventCacheManager::handleCachePasswordFromSecureKeychain(const secure_string& password) {
    debug("Ovelin::EventCacheManager::handleCachePasswordFromSecureKeychain", "password from keychain");
    if (!password.empty()) {
        openCacheDb(password);
        return;
    }
    debug("Ovelin::EventCacheManager::handleCachePasswordFromSecureKeychain",
          "primary cache db couldnot opened on app launch so creating secodary db");
    openSecondaryWithWorker();
}

bool EventCacheManager::openCacheDb(const secure_string& password) {
    std::lock_guard lock(m_mutex);
    const std::unique_ptr<secure_string> passphrase = EventUtils::deriveCachePassword(&password);
    if (openOrCreatePrimaryCacheDB(passphrase.get())) {
        debug("openCacheDb", "primary cache db got opened on app launch");
        setupWorker();
        return true;
    }
    debug("openCacheDb", "primary cache db couldnot opened on app launch so creating secodary db");
    openSecondaryWithWorker();
    return false;
}

bool EventCacheManager::initWithPrimaryCacheDB(const nlohmann::json& hubSettings) {
    std::lock_guard lock(m_mutex);
    try {
        const std::unique_ptr<secure_string> password = EventUtils::generateCachePassword();
        if (!password)
            return false;
        const std::unique_ptr<secure_string> passphrase = EventUtils::deriveCachePassword(password.get());
        if (!openOrCreatePrimaryCacheDB(passphrase.get()))
            return false;
        SecureSettings& settings = SecureSettings::instance();
        settings.setSecureValueForKey(kPasswordSetting, *password);
        settings.setUInt64ValueForKey(kCreatedSetting, m_createdTimestamp);
        storeInCredentialStore(*password);
        setupWorker();
        if (m_connection && m_worker) {
            m_worker->setAuxServerData(hubSettings);
            m_worker->updateActorInfo();
        }
        return true;
    } catch (...) {
        debug("Ovelin::EventCacheManager::initWithPrimaryCacheDB",
              "error when initializing event cache database");
        return false;
    }
}

bool EventCacheManager::openPrimaryCacheDB(const secure_string& password) {
    std::lock_guard lock(m_mutex);
    const std::unique_ptr<secure_string> passphrase = EventUtils::deriveCachePassword(&password);
    if (!openOrCreatePrimaryCacheDB(passphrase.get()))
        return false;
    SecureSettings::instance().setSecureValueForKey(kPasswordSetting, password);
    storeInCredentialStore(password);
    setupWorker();
    return true;
}

void EventCacheManager::removeEventCache() {
    std::lock_guard lock(m_mutex);
    deleteDB();
    PlatformUtils::deleteSecureValue(kCredentialKey);
    SecureSettings& settings = SecureSettings::instance();
    settings.removeValueForKey(kPasswordSetting);
    settings.removeValueForKey(kCreatedSetting);
}

void EventCacheManager::setupWorker() {
    std::lock_guard lock(m_mutex);
    if (!m_connection) {
        debug("Ovelin::EventCacheManager::setupWorker", "Error in opening eventCacheDB");
        return;
    }
    try {
        auto fresh = std::make_unique<EventCacheWorker>(*this);
        m_worker.swap(fresh);
    } catch (const std::exception& e) {
        debug("Ovelin::EventCacheManager::setupWorker",
              std::string("Error in setting up worker ") + e.what());
    }
}

bool EventCacheManager::logEventNow(EventRequest request, int flags) {
    static constexpr const char* kContext = "Ovelin::EventCacheManager::logEventNow";
    if (!EventUtils::isCachedEventAllowed(request.action))
        return false;
    std::lock_guard lock(m_mutex);
    if (!m_connection || !m_worker || !validateEventLogsActor())
        return false;
    try {
        const bool secondary = m_isSecondary;
        const bool stored = m_worker->logEvent(request, flags | (secondary ? 1 : 0));
        if (stored && !secondary && m_connection)
            m_worker->scheduleCachedEventsUpload(0);
    } catch (const std::exception& e) {
        debug(kContext, std::string("Event logging failed. ") + e.what());
    } catch (...) {
        debug(kContext, "Event logging failed.");
    }
    return true;
}

bool EventCacheManager::validateEventLogsActor() {
    std::lock_guard lock(m_mutex);
    if (!m_connection)
        return true;
    const std::string cachedUser = getCachedTeamUserId();
    const std::string cachedTeam = getCachedTeamId();
    const Config& config = Config::instance();
    const bool valid = (cachedUser.empty() || cachedUser == config.getTeamUserId()) &&
                       (cachedTeam.empty() || cachedTeam == config.getTeamSlug());
    if (!valid)
        debug("Ovelin::EventCacheManager::validateEventLogsActor",
              "Event logging failed. User/Team changed.");
    return valid;
}

nlohmann::json EventCacheManager::getDataForAuxServer() {
    std::lock_guard lock(m_mutex);
    if (!m_connection || !m_worker)
        return nlohmann::json::object();
    nlohmann::json settings;
    try {
        settings = m_worker->getAuxServerData();
    } catch (const nlohmann::json::exception&) {
        settings = nullptr;
    }
    if (settings.is_null() || ((settings.is_object() || settings.is_array()) && settings.empty()) ||
        !settings.is_object()) {
        debug("Ovelin::EventCacheManager::getDataForAuxServer",
              "Aux server data is not present in the cache DB.");
        return nlohmann::json::object();
    }
    return settings;
}

std::string EventCacheManager::getCachedTeamId() {
    const nlohmann::json settings = getDataForAuxServer();
    const auto slug = settings.find("team_slug");
    return slug != settings.end() && slug->is_string() ? slug->get<std::string>() : std::string();
}

std::string EventCacheManager::getCachedTeamUserId() {
    std::lock_guard lock(m_mutex);
    if (!m_worker)
        return {};
    nlohmann::json actor;
    try {
        actor = m_worker->getActorInfo();
    } catch (const nlohmann::json::exception&) {
        return {};
    }
    if (!actor.is_object())
        return {};
    const auto id = actor.find("teamuser_id");
    return id != actor.end() && id->is_string() ? id->get<std::string>() : std::string();
}

std::vector<EventRecord> EventCacheManager::getCachedEvents() {
    std::lock_guard lock(m_mutex);
    if (!m_connection || !m_worker)
        return {};
    return m_worker->store().getEventsToUpload();
}

bool EventCacheManager::removeCachedEvents() {
    std::lock_guard lock(m_mutex);
    if (!m_connection || !m_worker)
        return false;
    return m_worker->store().removeAllEvents();
}

secure_string EventCacheManager::getAuxServerUnsecuredToken() {
    std::lock_guard lock(m_mutex);
    if (!m_connection || !m_worker)
        return {};
    return m_worker->getAuxServerUnsecuredToken();
}

void EventCacheManager::setAuxServerUnsecuredToken(const secure_string& token) {
    std::lock_guard lock(m_mutex);
    if (m_connection && m_worker)
        m_worker->setAuxServerUnsecuredToken(token);
}

void EventCacheManager::removeCacheValue(const std::string& key) {
    std::lock_guard lock(m_mutex);
    if (m_connection && m_worker)
        m_worker->preferences().removeValue(key);
}

} // namespace Ovelin
