#pragma once

#include "vault/IVaultManager.h"

#include <string>

namespace Ovelin {

// Append-only event log of a team's vaults ("created", "removed", ...).
class LogsManager : public IVaultManager {
public:
    explicit LogsManager(Vault* owner) : IVaultManager(owner) {}

    bool createTables();
    bool addEventForVault(const std::string& event, const std::string& eventData,
                          const std::string& vaultUuid, const std::string& teamId);

    std::string lastError;
};

} // namespace Ovelin
