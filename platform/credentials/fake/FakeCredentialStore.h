#pragma once

#include "platform/credentials/ICredentialStore.h"

#include <map>
#include <mutex>

namespace Ovelin {

// An in-memory credential store for tests; setAvailable(false) makes every call fail as a locked or
// missing store would.
class FakeCredentialStore : public ICredentialStore {
public:
    std::optional<std::string> read(const std::string& key) override {
        std::lock_guard lock(m_mutex);
        if (!m_available)
            return fail();
        auto it = m_values.find(key);
        if (it == m_values.end()) {
            m_lastError = "The entry does not exist";
            return std::nullopt;
        }
        m_lastError.clear();
        return it->second;
    }
    bool write(const std::string& key, const std::string& value) override {
        std::lock_guard lock(m_mutex);
        if (!m_available)
            return fail().has_value();
        m_values[key] = value;
        m_lastError.clear();
        return true;
    }
    bool remove(const std::string& key) override {
        std::lock_guard lock(m_mutex);
        if (!m_available)
            return fail().has_value();
        m_values.erase(key);
        m_lastError.clear();
        return true;
    }
    std::string lastError() const override {
        std::lock_guard lock(m_mutex);
        return m_lastError;
    }
    void setAvailable(bool available) {
        std::lock_guard lock(m_mutex);
        m_available = available;
    }

private:
    std::optional<std::string> fail() {
        m_lastError = "The credential store is not available";
        return std::nullopt;
    }
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_values;
    std::string m_lastError;
    bool m_available = true;
};

} // namespace Ovelin
