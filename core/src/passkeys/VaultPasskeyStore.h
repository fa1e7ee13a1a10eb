#pragma once

#include "passkeys/IPasskeyStore.h"

#include <memory>
#include <vector>

namespace Ovelin {

class Vault;

// A passkey store over a list of vaults, searched in list order.
class VaultPasskeyStore : public IPasskeyStore {
public:
    explicit VaultPasskeyStore(const std::vector<std::shared_ptr<Vault>>& vaults) : vaults(vaults) {}

protected:
    std::vector<std::shared_ptr<Vault>> vaults;
};

} // namespace Ovelin
