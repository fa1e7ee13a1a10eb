#pragma once

#include "passkeys/KeyInfo.h"
#include "passkeys/PasskeyField.h"
#include "passkeys/PublicKeyCredentialDescriptor.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Ovelin {

class Item;
class PassKey;

// Where a credential is stored; all empty when it is not.
struct PasskeyLocation {
    std::string passkeyUuid;
    std::string itemUuid;
    std::string vaultUuid;
    std::string teamId;
};

// The authenticator's access to stored passkeys: finding credentials and
// keeping a newly made one.
class IPasskeyStore {
public:
    virtual ~IPasskeyStore() = default;

    virtual bool backupState() = 0;
    virtual std::int32_t signCount() = 0;
    // Takes the passkey on success.
    virtual bool savePasskey(std::unique_ptr<PassKey>& passkey) = 0;
    virtual bool savePasskeyField(const std::optional<PasskeyField>& field) = 0;
    virtual KeyInfo& keyInfo() = 0;
    virtual std::unique_ptr<PassKey>& currentPasskey() = 0;
    virtual std::unique_ptr<PassKey> getPasskey(const std::string& uuid) = 0;
    virtual std::unique_ptr<PassKey> getPasskeyWithCredId(const std::string& credentialId) = 0;
    // Array of matching item summaries, each with its "passkey"; null when none.
    virtual nlohmann::json
    findPasskeysForCredentials(const std::vector<PublicKeyCredentialDescriptor>& list) = 0;
    virtual std::unique_ptr<Item>& item() = 0;
    virtual nlohmann::json findPasskeysForRelyingParty(const std::string& relyingPartyId) = 0;
    virtual PasskeyLocation findPasskeyLocation(const std::string& credentialId) = 0;
};

} // namespace Ovelin
