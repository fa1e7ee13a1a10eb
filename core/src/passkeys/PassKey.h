#pragma once

#include "passkeys/ECKeyPair.h"
#include "security/SecureMemory.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Ovelin {

// Output of the prf extension of the last creation or assertion that asked
// for it.
struct PrfOutput {
    bool enabled = false;
    std::unique_ptr<SecureMemory::ByteArray> first;
    std::unique_ptr<SecureMemory::ByteArray> second;
};

// One passkey credential in memory: relying party, user, credential id, its
// P-256 key pair, the two PRF secrets and its counter. Held by unique_ptr;
// movable, never copied (it owns secrets).
class PassKey {
public:
    PassKey() = default;
    virtual ~PassKey() = default;
    PassKey(const PassKey&) = delete;
    PassKey& operator=(const PassKey&) = delete;
    PassKey(PassKey&& other) noexcept;
    PassKey& operator=(PassKey&& other) noexcept;

    // A new credential: fresh key pair, 32 random credential id bytes,
    // "public-key" with ES256 (-7).
    static std::unique_ptr<PassKey> create(const std::string& relyingPartyId,
                                           const std::string& relyingPartyName, const std::string& userId,
                                           const std::string& userDisplayName);

    // Replaces both PRF secrets with 32 fresh random bytes each.
    void generateHmacSecrets();
    // SHA-256 of the relying-party id bytes.
    std::vector<std::uint8_t> rpIdHash() const;
    // DER ECDSA signature of the data; throws when there is no key pair.
    std::vector<std::uint8_t> sign(const std::vector<std::uint8_t>& data) const;

    // ---- text forms used by the passkeys table and the JSON records -------
    // base64url without "=" of the credential id; empty without bytes.
    std::string credentialIdText() const;
    // Accepts base64url or standard base64; text that does not decode leaves
    // no credential id bytes.
    void setCredentialIdFromText(const std::string& text);
    // 'a','b' (each entry quoted); empty list gives "".
    std::string associatedDomainsText() const;
    // Split at ","; pieces are kept as they are, quotes included.
    void setAssociatedDomainsFromText(const std::string& text);
    // base64url texts of both secrets; two empty texts unless both are present.
    std::pair<secure_string, secure_string> hmacSecretsText() const;
    void setHmacSecretsFromText(const secure_string& withUv, const secure_string& withoutUv);
    // Loads the key pair from PEM text; throws when the text is not a key.
    void setPrivateKeyFromPem(const secure_string& pem);

    std::unique_ptr<SecureMemory::ByteArray> credentialId;
    std::unique_ptr<SecureMemory::ByteArray> hmacSecretWithUv;
    std::unique_ptr<SecureMemory::ByteArray> hmacSecretWithoutUv;
    std::string relyingPartyId;
    std::string relyingPartyName;
    std::string userHandle;
    std::string userDisplayName;
    std::vector<std::string> associatedDomains;
    std::vector<std::uint8_t> lastAuthenticatorData;
    std::optional<PrfOutput> prfOutput;
    std::int32_t signCounter = 0;
    std::int32_t keyAlgorithm = 0;
    std::string type;
    std::unique_ptr<ECKeyPair> keyPair;
};

} // namespace Ovelin
