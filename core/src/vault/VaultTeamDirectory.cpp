#include "vault/VaultTeamDirectory.h"

#include <mutex>

namespace Ovelin {

namespace {
std::mutex& directoryMutex() {
    static std::mutex mutex;
    return mutex;
}
VaultTeamDirectory::AccountLookup& accountLookup() {
    static VaultTeamDirectory::AccountLookup lookup;
    return lookup;
}
VaultTeamDirectory::PrimaryLookup& primaryLookup() {
    static VaultTeamDirectory::PrimaryLookup lookup;
    return lookup;
}
} // namespace

void VaultTeamDirectory::setAccountLookup(AccountLookup lookup) {
    std::lock_guard<std::mutex> guard(directoryMutex());
    accountLookup() = std::move(lookup);
}

void VaultTeamDirectory::setPrimaryLookup(PrimaryLookup lookup) {
    std::lock_guard<std::mutex> guard(directoryMutex());
    primaryLookup() = std::move(lookup);
}

std::string VaultTeamDirectory::accountEmail(const std::string& teamId, const std::string& fallback) {
    AccountLookup lookup;
    {
        std::lock_guard<std::mutex> guard(directoryMutex());
        lookup = accountLookup();
    }
    std::string email;
    std::string tuid;
    if (lookup && lookup(teamId, email, tuid))
        return email;
    return fallback;
}

std::string VaultTeamDirectory::teamUserId(const std::string& teamId, const std::string& fallback) {
    AccountLookup lookup;
    {
        std::lock_guard<std::mutex> guard(directoryMutex());
        lookup = accountLookup();
    }
    std::string email;
    std::string tuid;
    if (lookup && lookup(teamId, email, tuid))
        return tuid;
    return fallback;
}

std::shared_ptr<Vault> VaultTeamDirectory::primaryVault(const std::string& teamId) {
    PrimaryLookup lookup;
    {
        std::lock_guard<std::mutex> guard(directoryMutex());
        lookup = primaryLookup();
    }
    return lookup ? lookup(teamId) : nullptr;
}

} // namespace Ovelin
