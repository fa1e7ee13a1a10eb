#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace Ovelin {

// A business-team vault that was taken off this device because its password
// could no longer be resolved, kept as a placeholder for the vault list.
struct LockedVault {
    enum class Status : std::int32_t {
        Locked = 0,   // placeholder shown in the vault list
        Unlocked = 1, // the vault came back; the row is retired
        Removed = 2,  // the user dismissed it; the row is retired
    };

    struct Info {
        std::string vaultUuid;
        // The vault's registry meta information with "vault_meta_json" added.
        nlohmann::json metaInfo = nlohmann::json::object();
        Status status = Status::Locked;
    };
};

} // namespace Ovelin
