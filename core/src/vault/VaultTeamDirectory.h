#pragma once

#include <functional>
#include <memory>
#include <string>

namespace Ovelin {

class Vault;

// What a vault needs to know about its team from the teams registry: who the
// account is (for "last changed by" texts) and which vault is the team's
// primary vault. The registry registers itself here; without it the vault
// falls back to the values its own metadata carries.
class VaultTeamDirectory {
public:
    VaultTeamDirectory() = delete;

    using AccountLookup =
        std::function<bool(const std::string& teamId, std::string& email, std::string& teamUserId)>;
    using PrimaryLookup = std::function<std::shared_ptr<Vault>(const std::string& teamId)>;

    static void setAccountLookup(AccountLookup lookup);
    static void setPrimaryLookup(PrimaryLookup lookup);

    static std::string accountEmail(const std::string& teamId, const std::string& fallback);
    static std::string teamUserId(const std::string& teamId, const std::string& fallback);
    static std::shared_ptr<Vault> primaryVault(const std::string& teamId);
};

} // namespace Ovelin
