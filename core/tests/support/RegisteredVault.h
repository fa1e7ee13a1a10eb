#pragma once

#include "commands/TeamManager.h"
#include "security/SecureMemory.h"
#include "vault/Vault.h"
#include "vault/VaultManager.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace Ovelin::testing {

// A new open vault of the team in the process's team registry (the team is
// added when it is missing), made with a small work factor.
inline std::shared_ptr<Vault> makeRegisteredVault(const std::string& uuid, const std::string& teamId) {
    auto manager = TeamManager::instance().addTeam(teamId);
    if (!manager)
        throw std::runtime_error("the test team could not be added");
    VaultParams params(uuid, teamId);
    params.name = "Vault " + uuid;
    params.icon = "vault/v3";
    static const secure_string password("correct horse battery staple");
    const bool primaryVault = uuid == TeamManager::primaryVaultUuidFor(teamId);
    auto vault = primaryVault ? manager->createPrimaryVault(params, password, nullptr, 1000)
                              : manager->createVault(params, password, nullptr, 1000);
    if (!vault || !vault->isOpen() || !vault->itemManager())
        throw std::runtime_error("the test vault could not be created");
    return vault;
}

} // namespace Ovelin::testing
