#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Ovelin {

class Vault;

// Expiry of a whole vault under its team's password rules.
class VaultExpiry {
public:
    VaultExpiry() = delete;

    // Items with a password whose period has run out, each once, in byte order.
    static std::vector<std::string> getExpiredPasswordItemUUIDs(const std::shared_ptr<Vault>& vault);
    // Items with an expired password or an expired card; an item with both
    // counts once.
    static std::int64_t vaultExpiredItemCount(const std::shared_ptr<Vault>& vault);
};

} // namespace Ovelin
