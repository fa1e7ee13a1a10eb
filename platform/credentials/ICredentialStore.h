#pragma once

#include <optional>
#include <string>

namespace Ovelin {

// The user's credential store: small secrets (tokens, unlock helpers) kept by the operating system
// under the application's service name. Calls block until the store has answered.
class ICredentialStore {
public:
    virtual ~ICredentialStore() = default;

    // The value stored under key, or nothing when there is none or the store could not be read.
    virtual std::optional<std::string> read(const std::string& key) = 0;
    // Stores value under key, replacing an older one; false when the store refused it.
    virtual bool write(const std::string& key, const std::string& value) = 0;
    // Removes key; true also when there was nothing to remove.
    virtual bool remove(const std::string& key) = 0;
    // A short description of the last failure, for the log (never a stored value).
    virtual std::string lastError() const = 0;
};

} // namespace Ovelin
