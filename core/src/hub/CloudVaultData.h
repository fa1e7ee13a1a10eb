#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace Ovelin {

// The JSON with which the program describes a team vault to the hub: team,
// vault, company-cloud location, name, creator and key-derivation work.
class CloudVaultData {
public:
    CloudVaultData() = delete;

    // Built from the vault's cloud information ("cloud_vault_info").
    static nlohmann::json createVaultDataObject(const std::string& vaultUuid, const std::string& teamId,
                                                const nlohmann::json& cloudInfo);
    // The object of a team vault; null for the personal team and for vaults
    // without company-cloud information.
    static nlohmann::json cloudVaultDataObject(const std::string& teamId, const std::string& vaultUuid);
};

} // namespace Ovelin
