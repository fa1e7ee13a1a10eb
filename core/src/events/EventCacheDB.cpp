#include "events/EventCacheDB.h"

#include "events/EventUtils.h"
#include "foundation/Config.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "utils/FileUtils.h"

#include <string_view>

namespace Ovelin {

namespace {

void debug(const char* context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

std::uint64_t creationTime(const std::string& path) {
    const std::int64_t time = FileUtils::getCreationTime(path);
    return time < 0 ? 0 : static_cast<std::uint64_t>(time);
}

} // namespace

EventCacheDB::~EventCacheDB() {
    closeConnection();
}

// Without a configured asset folder there is no cache file: never one relative
// to the working folder.
std::string EventCacheDB::primaryCachePath() {
    const std::string assets = Config::instance().getAssetPath();
    return assets.empty() ? std::string() : assets + kPrimaryFileName;
}

std::string EventCacheDB::secondaryCachePath() {
    const std::string assets = Config::instance().getAssetPath();
    return assets.empty() ? std::string() : assets + kSecondaryFileName;
}

std::vector<std::string> EventCacheDB::getCreateTableQueries() {
    return {
        "CREATE TABLE IF NOT EXISTS events_logs (uuid TEXT UNIQUE NOT NULL, category TEXT NOT NULL, action "
        "TEXT "
        "NOT NULL, priority TEXT NOT NULL, actor TEXT NOT NULL, target TEXT DEFAULT '{}', timestamp INTEGER "
        "NOT "
        "NULL DEFAULT (strftime('%s', 'now')), device TEXT NOT NULL, software TEXT NOT NULL, ip_address TEXT "
        "NOT "
        "NULL DEFAULT '', data TEXT DEFAULT '{}', sdata TEXT DEFAULT '{}', uploaded INTEGER NOT NULL DEFAULT "
        "0, "
        "team_id TEXT NOT NULL DEFAULT '', extra TEXT NOT NULL DEFAULT '');",
        "CREATE TABLE IF NOT EXISTS event_preferences (id INTEGER PRIMARY KEY AUTOINCREMENT, key TEXT NOT "
        "NULL, "
        "value TEXT NOT NULL, UNIQUE(key));",
    };
}

void EventCacheDB::closeConnection() {
    std::lock_guard lock(m_mutex);
    m_connection.reset();
}

bool EventCacheDB::isOpen() const {
    std::lock_guard lock(m_mutex);
    return m_connection.has_value();
}

bool EventCacheDB::isSecondary() const {
    std::lock_guard lock(m_mutex);
    return m_isSecondary;
}

std::uint64_t EventCacheDB::createdTimestamp() const {
    std::lock_guard lock(m_mutex);
    return m_createdTimestamp;
}

std::string EventCacheDB::path() const {
    std::lock_guard lock(m_mutex);
    return m_path;
}

SafeQL& EventCacheDB::database() {
    std::lock_guard lock(m_mutex);
    if (!m_connection)
        throw std::runtime_error("EventCache Database isn't open!");
    return *m_connection;
}

bool EventCacheDB::open(const secure_string* passphrase) {
    static constexpr const char* kContext = "Ovelin::EventCacheDB::open";
    std::lock_guard lock(m_mutex);
    if (!passphrase || passphrase->empty()) {
        debug(kContext, "Empty or null password provided.");
        return false;
    }
    if (m_path.empty()) {
        debug(kContext, "No asset folder configured.");
        return false;
    }
    const bool existed = FileUtils::fileExists(m_path);
    if (existed && m_connection)
        return true;
    m_connection.reset();
    try {
        m_connection.emplace(m_path, std::string_view(passphrase->data(), passphrase->size()), false);
        if (!m_connection->verifyKey()) {
            m_connection.reset();
            return false;
        }
        if (existed)
            return true;
        database().createTables(getCreateTableQueries());
        m_createdTimestamp = creationTime(m_path);
        debug(kContext, "EventCacheDB created timestamp -> " + std::to_string(m_createdTimestamp));
        return true;
    } catch (const std::exception& e) {
        m_connection.reset();
        debug(kContext, std::string("Exception caught: ") + e.what());
    } catch (...) {
        m_connection.reset();
        debug(kContext, "Unknown exception occurred while opening DB");
    }
    return false;
}

bool EventCacheDB::openOrCreatePrimaryCacheDB(const secure_string* passphrase) {
    static constexpr const char* kContext = "Ovelin::EventCacheDB::openOrCreatePrimaryCacheDB";
    std::lock_guard lock(m_mutex);
    try {
        m_path = primaryCachePath();
        if (!passphrase || passphrase->empty())
            return false;
        if (!open(passphrase)) {
            debug(kContext, "Failed to open/create new primaryCacheDB");
            return false;
        }
        debug(kContext, "EventCacheDB opened: primaryCacheDB");
        m_createdTimestamp = creationTime(m_path);
        m_isSecondary = false;
        debug(kContext, "EventCacheDB created timestamp -> " + std::to_string(m_createdTimestamp));
        return true;
    } catch (const std::exception& e) {
        debug(kContext, std::string("Exception caught: ") + e.what());
    } catch (...) {
        debug(kContext, "Unknown exception occurred");
    }
    return false;
}

bool EventCacheDB::openOrCreateSecondaryCacheDB() {
    static constexpr const char* kContext = "Ovelin::EventCacheDB::openOrCreateSecondaryCacheDB";
    std::lock_guard lock(m_mutex);
    try {
        m_connection.reset();
        m_path = secondaryCachePath();
        const std::unique_ptr<secure_string> password = EventUtils::staticCachePassword();
        if (!password || password->empty()) {
            debug(kContext, "Unable to generate a static pwd.");
            return false;
        }
        const bool result = open(password.get());
        m_isSecondary = result;
        return result;
    } catch (const std::exception& e) {
        debug(kContext, std::string("Exception caught: ") + e.what());
    } catch (...) {
        debug(kContext, "Unknown exception occurred while opening secondaryCacheDB");
    }
    return false;
}

bool EventCacheDB::primaryCacheDBExists() {
    return FileUtils::fileExists(primaryCachePath());
}

bool EventCacheDB::secondaryCacheDBExists() {
    return FileUtils::fileExists(secondaryCachePath());
}

bool EventCacheDB::deletePrimaryCacheDB() {
    return FileUtils::deleteFile(primaryCachePath());
}

void EventCacheDB::deleteDB() {
    std::lock_guard lock(m_mutex);
    m_connection.reset();
    m_isSecondary = false;
    if (!m_path.empty())
        FileUtils::deleteFile(m_path);
}

} // namespace Ovelin
