#pragma once

#include "platform/credentials/ICredentialStore.h"

namespace Ovelin {

// The credential store of the desktop session (the Secret Service on Linux), reached through
// qtkeychain. Each call runs the job to completion in a local event loop, so it may be used from
// any thread that may run one.
class KeychainCredentialStore : public ICredentialStore {
public:
    explicit KeychainCredentialStore(std::string serviceName);

    std::optional<std::string> read(const std::string& key) override;
    bool write(const std::string& key, const std::string& value) override;
    bool remove(const std::string& key) override;
    std::string lastError() const override { return m_lastError; }

private:
    std::string m_service;
    std::string m_lastError;
};

} // namespace Ovelin
