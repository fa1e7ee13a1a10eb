#pragma once

#include <cstdint>
#include <string>

namespace Ovelin {

// One live row of vp_upload_status: whether the hub holds the vault's current
// recovery data, and under which recovery-group key it was encrypted.
struct VaultRecoveryStatus {
    bool uploaded = false;
    std::string publicKeyHash;
    std::int64_t updatedAt = 0;
};

} // namespace Ovelin
