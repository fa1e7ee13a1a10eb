#include "passkeys/PassKey.h"

#include "security/Base64.h"
#include "security/Crypto.h"
#include "utils/StringUtils.h"

#include <openssl/sha.h>

#include <stdexcept>

namespace Ovelin {

namespace {

constexpr std::size_t kCredentialIdLength = 32;
constexpr std::size_t kHmacSecretLength = 32;
constexpr std::int32_t kCoseEs256 = -7;

std::string toBase64Url(const SecureMemory::ByteArray* bytes) {
    if (!bytes || !bytes->hasBytes())
        return {};
    return Base64::encodeUrl(bytes->data, static_cast<std::size_t>(bytes->length));
}

// Decodes base64url (or standard base64) text held in secure memory; null
// when it does not decode.
std::unique_ptr<SecureMemory::ByteArray> fromBase64Url(const char* text, std::size_t length) {
    secure_string standard(text, length);
    for (char& c : standard) {
        if (c == '_')
            c = '/';
        else if (c == '-')
            c = '+';
    }
    const std::size_t expected = Base64::expectedLength(standard.data(), standard.size());
    if (expected == 0 || expected > static_cast<std::size_t>(INT32_MAX) - 1)
        return nullptr;
    auto out = std::make_unique<SecureMemory::ByteArray>(nullptr, static_cast<std::int32_t>(expected), false);
    if (!Base64::decodeInto(standard.data(), standard.size(), out->data, expected))
        return nullptr;
    return out;
}

} // namespace

PassKey::PassKey(PassKey&& other) noexcept {
    *this = std::move(other);
}

PassKey& PassKey::operator=(PassKey&& other) noexcept {
    if (this == &other)
        return *this;
    credentialId = std::move(other.credentialId);
    hmacSecretWithUv = std::move(other.hmacSecretWithUv);
    hmacSecretWithoutUv = std::move(other.hmacSecretWithoutUv);
    relyingPartyId = std::move(other.relyingPartyId);
    relyingPartyName = std::move(other.relyingPartyName);
    userHandle = std::move(other.userHandle);
    userDisplayName = std::move(other.userDisplayName);
    associatedDomains = std::move(other.associatedDomains);
    lastAuthenticatorData = std::move(other.lastAuthenticatorData);
    prfOutput = std::move(other.prfOutput);
    signCounter = other.signCounter;
    keyAlgorithm = other.keyAlgorithm;
    type = std::move(other.type);
    keyPair = std::move(other.keyPair);
    // A moved-from record is empty, not half-filled.
    other.relyingPartyId.clear();
    other.relyingPartyName.clear();
    other.userHandle.clear();
    other.userDisplayName.clear();
    other.associatedDomains.clear();
    other.lastAuthenticatorData.clear();
    other.prfOutput.reset();
    other.type.clear();
    other.signCounter = 0;
    other.keyAlgorithm = 0;
    return *this;
}

std::unique_ptr<PassKey> PassKey::create(const std::string& relyingPartyId,
                                         const std::string& relyingPartyName, const std::string& userId,
                                         const std::string& userDisplayName) {
    auto passkey = std::make_unique<PassKey>();
    passkey->keyPair = std::make_unique<ECKeyPair>();
    passkey->keyPair->generate();
    passkey->type = "public-key";
    passkey->keyAlgorithm = kCoseEs256;
    passkey->credentialId = Crypto::randomBytes(kCredentialIdLength);
    passkey->relyingPartyId = relyingPartyId;
    passkey->relyingPartyName = relyingPartyName;
    passkey->userHandle = userId;
    passkey->userDisplayName = userDisplayName;
    return passkey;
}

void PassKey::generateHmacSecrets() {
    hmacSecretWithUv = Crypto::randomBytes(kHmacSecretLength);
    hmacSecretWithoutUv = Crypto::randomBytes(kHmacSecretLength);
}

std::vector<std::uint8_t> PassKey::rpIdHash() const {
    // Not a secret, and an empty id has a hash too: plain SHA-256 of the bytes.
    std::vector<std::uint8_t> hash(SHA256_DIGEST_LENGTH, 0);
    SHA256(reinterpret_cast<const unsigned char*>(relyingPartyId.data()), relyingPartyId.size(), hash.data());
    return hash;
}

std::vector<std::uint8_t> PassKey::sign(const std::vector<std::uint8_t>& data) const {
    if (!keyPair || !keyPair->hasKey())
        throw std::runtime_error("Passkey not initilized yet.");
    return keyPair->sign(data);
}

std::string PassKey::credentialIdText() const {
    return toBase64Url(credentialId.get());
}

void PassKey::setCredentialIdFromText(const std::string& text) {
    credentialId = fromBase64Url(text.data(), text.size());
}

std::string PassKey::associatedDomainsText() const {
    return StringUtils::join(associatedDomains, ",", true);
}

void PassKey::setAssociatedDomainsFromText(const std::string& text) {
    associatedDomains = text.empty() ? std::vector<std::string>() : StringUtils::split(text, ',');
}

std::pair<secure_string, secure_string> PassKey::hmacSecretsText() const {
    if (!hmacSecretWithUv || !hmacSecretWithUv->hasBytes() || !hmacSecretWithoutUv ||
        !hmacSecretWithoutUv->hasBytes())
        return {};
    std::string withUv = toBase64Url(hmacSecretWithUv.get());
    std::string withoutUv = toBase64Url(hmacSecretWithoutUv.get());
    std::pair<secure_string, secure_string> texts{secure_string(withUv.data(), withUv.size()),
                                                  secure_string(withoutUv.data(), withoutUv.size())};
    SecureMemory::wipe(withUv.data(), withUv.size());
    SecureMemory::wipe(withoutUv.data(), withoutUv.size());
    return texts;
}

void PassKey::setHmacSecretsFromText(const secure_string& withUv, const secure_string& withoutUv) {
    hmacSecretWithUv = fromBase64Url(withUv.data(), withUv.size());
    hmacSecretWithoutUv = fromBase64Url(withoutUv.data(), withoutUv.size());
}

void PassKey::setPrivateKeyFromPem(const secure_string& pem) {
    keyPair = std::make_unique<ECKeyPair>();
    keyPair->assignFromString(pem, KeyFormat::PEM);
}

} // namespace Ovelin
