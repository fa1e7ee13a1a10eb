#pragma once

#include "security/SecureMemory.h"

#include <functional>
#include <string>

namespace Ovelin {

class SafeQL;

// Key/value rows of the event_preferences table of one event cache database:
// one row per key, a write replaces the row of its key.
class EventPreferencesManager {
public:
    using Connection = std::function<SafeQL&()>;

    explicit EventPreferencesManager(Connection connection);

    // Both answer the default on any failure.
    std::string getValue(const std::string& key, const std::string& defaultValue);
    secure_string getSecureValue(const std::string& key, const secure_string& defaultValue);
    bool setValue(const std::string& key, const std::string& value);
    // Lets the statement layer's error through to the caller.
    bool setSecureValue(const std::string& key, const secure_string& value);
    // True also when no row had the key.
    bool removeValue(const std::string& key);

private:
    Connection m_connection;
};

} // namespace Ovelin
