#pragma once

#include "security/SecureMemory.h"
#include "teams/TeamAccountInfo.h"

#include <memory>
#include <string>
#include <vector>

namespace Ovelin {

class SafeQL;
class SecureSettings;

// The only reader and writer of the team_accounts rows in the secure settings
// database. A business team's row keeps the team key (the derived key of the
// team's primary vault) sealed under the master password, so one unlock opens
// every team. The key is sealed with AES-256-GCM: key and IV from the SHA-512
// of the master password, the row's uuid as additional data; the column holds
// the lowercase hex of cipher text and tag.
//
// Every operation throws std::runtime_error("Database isn't open!") while the
// store is closed. Failed writes answer false; failed reads propagate.
class TeamPwdManager {
public:
    explicit TeamPwdManager(SecureSettings* store) : m_store(store) {}
    SecureSettings* store() const { return m_store; }

    bool addTeamAccount(const secure_string& masterPassword, const TeamAccountInfo& info,
                        const SecureMemory::ByteArray& teamKey);
    bool removeTeamAccount(const std::string& teamId);
    // Null when the team has no row or the key does not open under the password.
    std::unique_ptr<SecureMemory::ByteArray> getTeamPassword(const secure_string& masterPassword,
                                                             const std::string& teamId);
    // Re-seals the row's key; false (nothing inserted) for a team without a row.
    bool updateTeamPassword(const secure_string& masterPassword, const SecureMemory::ByteArray& teamKey,
                            const std::string& teamId);
    bool reiterateTeamPassword(const secure_string& oldPassword, const secure_string& newPassword,
                               const std::string& teamId);
    // Re-seals every row but the master team's under the new password; stops
    // at the first row that fails.
    bool changeMasterTeam(const secure_string& oldPassword, const secure_string& newPassword,
                          const std::string& masterTeamId);
    // Oldest first, the local row included.
    std::vector<TeamAccountInfo> getAllTeamAccounts();
    std::vector<std::string> getTeamIdsForSlug(const std::string& teamSlug);
    TeamAccountInfo getFirstBusinessTeam();
    bool isFirstBusinessTeam(const std::string& teamId);
    bool updateTeamEmail(const std::string& teamId, const std::string& email);
    SafeQL& checkedDatabase();

private:
    SecureSettings* m_store;
};

} // namespace Ovelin
