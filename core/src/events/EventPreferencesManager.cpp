#include "events/EventPreferencesManager.h"

#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "security/SafeQL.h"

#include <tuple>

namespace Ovelin {

namespace {

void logFailure(const char* context, const char* what, const std::string& key) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(std::string("SQL Error: ") + what + " | Key: " + key);
}

} // namespace

EventPreferencesManager::EventPreferencesManager(Connection connection)
    : m_connection(std::move(connection)) {}

std::string EventPreferencesManager::getValue(const std::string& key, const std::string& defaultValue) {
    try {
        const auto rows = m_connection().executor_bind_ret<std::string>(
            "SELECT value FROM event_preferences WHERE key = ? ORDER BY ID DESC LIMIT 1;", key);
        return rows.empty() ? defaultValue : rows.front();
    } catch (const std::exception& e) {
        logFailure("Ovelin::EventPreferencesManager::getValue", e.what(), key);
        return defaultValue;
    }
}

secure_string EventPreferencesManager::getSecureValue(const std::string& key,
                                                      const secure_string& defaultValue) {
    try {
        auto rows = m_connection().executor_bind_ret<secure_string>(
            "SELECT value FROM event_preferences WHERE key = ?  ORDER BY ID DESC LIMIT 1;", key);
        return rows.empty() ? defaultValue : rows.front();
    } catch (const std::exception& e) {
        logFailure("Ovelin::EventPreferencesManager::getSecureValue", e.what(), key);
        return defaultValue;
    }
}

bool EventPreferencesManager::setValue(const std::string& key, const std::string& value) {
    try {
        m_connection().executor_bind_single(
            "INSERT OR REPLACE INTO event_preferences (key, value) VALUES (?, ?);",
            std::make_tuple(key, value));
        return true;
    } catch (const std::exception& e) {
        logFailure("Ovelin::EventPreferencesManager::setValue", e.what(), key);
        return false;
    }
}

bool EventPreferencesManager::setSecureValue(const std::string& key, const secure_string& value) {
    m_connection().executor_bind_single(
        "INSERT OR REPLACE INTO event_preferences (key, value) VALUES (?, ?);", std::make_tuple(key, value));
    return true;
}

bool EventPreferencesManager::removeValue(const std::string& key) {
    try {
        m_connection().executor_bind_single("DELETE FROM event_preferences WHERE key = ?;", key);
        return true;
    } catch (const std::exception& e) {
        logFailure("Ovelin::EventPreferencesManager::removeValue", e.what(), key);
        return false;
    }
}

} // namespace Ovelin
