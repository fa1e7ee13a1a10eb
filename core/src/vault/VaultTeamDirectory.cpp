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

// The lookup is copied out under the lock and run outside it, so a lookup
// that reaches back into the directory cannot deadlock.
bool lookupAccount(const std::string& teamId, std::string& email, std::string& tuid) {
    VaultTeamDirectory::AccountLookup lookup;
    {
        std::lock_guard<std::mutex> guard(directoryMutex());
        lookup = accountLookup();
    }
    return lookup && lookup(teamId, email, tuid);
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
    std::string email;
    std::string tuid;
    return lookupAccount(teamId, email, tuid) ? email : fallback;
}

std::string VaultTeamDirectory::teamUserId(const std::string& teamId, const std::string& fallback) {
    std::string email;
    std::string tuid;
    return lookupAccount(teamId, email, tuid) ? tuid : fallback;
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
