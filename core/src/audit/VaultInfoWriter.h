#pragma once

#include <nlohmann/json.hpp>

#include <memory>

namespace Ovelin {

class Vault;

// The vault audit summary that the business hub receives: for the user's
// first business team, each open vault with where it is stored, who made it,
// its key-derivation and master-password strength, its change history, and
// the number of its items in each audit category. Only reads.
class VaultInfoWriter {
public:
    VaultInfoWriter() = delete;

    // The summary document; {"success": false} without a business team or its
    // primary vault; null when the team has no slug.
    static nlohmann::json writeTeamAuditSummary();
    // One vault's entry, or {"success": false} when the vault is not open, its
    // info is empty, it has no stored master password or its drive cannot be
    // worked out.
    static nlohmann::json writeVaultAuditInfo(const std::shared_ptr<Vault>& vault,
                                              const nlohmann::json& info);
    // The vault's counts per audit category.
    static nlohmann::json writeItemsAudit(const std::shared_ptr<Vault>& vault);
};

} // namespace Ovelin
