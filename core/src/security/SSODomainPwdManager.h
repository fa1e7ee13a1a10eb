#pragma once

#include <set>
#include <string>
#include <tuple>

namespace Ovelin {

// Password hashes and domains of one item whose sites use the organisation's
// single sign-on.
struct SSOPasswordHashRecord {
    std::string teamId;
    std::string vaultUuid;
    std::string itemUuid;
    std::set<std::string> passwordHashes;
    std::set<std::string> domains;

    bool operator<(const SSOPasswordHashRecord& other) const {
        return std::tie(teamId, vaultUuid, itemUuid) <
               std::tie(other.teamId, other.vaultUuid, other.itemUuid);
    }
};

// Storage of those records in sso_domain_passwords of the secure settings.
class SSODomainPwdManager {
public:
    // The records read before a failure, if any.
    std::set<SSOPasswordHashRecord> getAllPasswordHashes();
    bool saveItemPasswordHash(const SSOPasswordHashRecord& record);
    bool removeItems(const std::set<std::string>& itemUuids);
    // Throws when the store is closed or the statement fails.
    bool removeAll();
};

} // namespace Ovelin
