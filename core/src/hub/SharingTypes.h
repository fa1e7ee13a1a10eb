#pragma once

#include "foundation/CommandException.h"
#include "security/SecureMemory.h"
#include "vault/VaultShareInfoDB.h"

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace Ovelin {

// A hub sharing failure; server type 3 when the hub reported it.
class SharingCommandException : public CommandException {
public:
    SharingCommandException(const std::string& message, std::int32_t errorCode, std::int32_t serverType,
                            const nlohmann::json& payload)
        : CommandException(message, errorCode, serverType, payload) {}
};

// What one user may do with one shared vault.
struct SharingPermission {
    bool readOnly = false;
    bool autofillOnly = false;
    bool manager = false;

    static SharingPermission fromJson(const nlohmann::json& value);
    // The stronger of the two: manager, then read-only, then read-only with
    // autofill-only, then none.
    static SharingPermission merge(const SharingPermission& a, const SharingPermission& b);
};

// Input of group creation and member addition.
struct VaultSharingRequest {
    std::map<std::string, nlohmann::json> cloudGroupMembers; // e-mail -> its cloud group information
    std::vector<std::string> recipientEmails;                // an e-mail may occur more than once
    nlohmann::json vault;                                    // the vault's cloud data object
    std::string name;
    bool isManager = false;
    bool isReadOnly = false;
    bool isAutofillOnly = false;
    VaultSecretKeyData keyData;
};

// One vault as the hub describes it.
struct SharedVaultData {
    std::string vaultId;
    std::string folderId;
    std::string driveId;
    std::string siteId;
    std::string msTeamId;
    std::string channelId;
    std::string path;
    std::string webUrl;
    std::string vaultSpace;
    std::string cloud;
    std::string creatorEmail;
    std::string createdDate;
    std::string modifiedDate;
    std::string organization;
    secure_string vaultPassword; // lowercase hex of the decrypted vault key
    SharedVaultMeta meta;        // permissions, is_shared, key data and group id
};

} // namespace Ovelin
