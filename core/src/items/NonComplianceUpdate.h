#pragma once

#include <cstdint>
#include <string>

namespace Ovelin {

// One password-rule result to store for a field.
struct NonComplianceUpdate {
    std::int32_t itemFieldUid = 0;
    bool nonCompliant = false;
    // The updated_at of the rule the check used.
    std::int64_t checkTime = 0;
};

// One row of the identical-password records of a vault.
struct IdenticalPasswordInfo {
    std::string vaultUuid;
    std::string itemUuid;
    std::int32_t fieldUid = 0;
    std::string hash;
    std::string initial;
};

} // namespace Ovelin
