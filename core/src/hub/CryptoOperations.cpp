#include "hub/CryptoOperations.h"

#include "commands/Core.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "foundation/RuntimeError.h"
#include "hub/AuxAuthHandler.h"
#include "hub/AuxServices.h"
#include "hub/UserKeys.h"
#include "security/Crypto.h"
#include "security/RsaKeys.h"
#include "utils/StringUtils.h"
#include "vault/Vault.h"
#include "vault/VaultInfoStore.h"

#include <algorithm>
#include <cstring>

namespace Ovelin {

using SecureMemory::ByteArray;

namespace {

constexpr const char* kPrivateKey = "private_key";
constexpr const char* kPublicKey = "public_key";
constexpr std::int32_t kWrapKeyLength = 64;
constexpr std::int32_t kKeyBlobLength = 48;
constexpr std::int32_t kAadLength = 16;
// AES-256 key followed by the 12-byte IV; the last four bytes of the key
// blob are not used.
constexpr std::uint64_t kUsedKeyBlobLength = 44;

std::unique_ptr<ByteArray> bytesOf(const secure_string& text) {
    return std::make_unique<ByteArray>(text.data(), static_cast<std::int32_t>(text.size()), true);
}

secure_string textOf(const std::unique_ptr<ByteArray>& bytes) {
    if (!bytes || !bytes->hasBytes())
        return {};
    return secure_string(reinterpret_cast<const char*>(bytes->data), static_cast<std::size_t>(bytes->length));
}

std::string base64Of(const void* data, std::size_t length) {
    ByteArray copy(data, static_cast<std::int32_t>(length), false);
    return ByteArray::toBase64(&copy);
}

std::shared_ptr<Vault> requireOpen(const std::shared_ptr<Vault>& vault) {
    if (!vault || !vault->isOpen() || !vault->userKeys())
        throw RuntimeError("User keys cannot be fetched. DB closed.", -971);
    return vault;
}

std::unique_ptr<ByteArray> rsaEncrypt(const secure_string& publicKeyPem, const ByteArray* plaintext) {
    const auto pem = bytesOf(publicKeyPem);
    return RsaKeys::encrypt(pem.get(), plaintext);
}

std::unique_ptr<ByteArray> rsaDecryptBase64(const secure_string& privateKeyPem,
                                            const std::string& sealedBase64) {
    const auto sealed = ByteArray::fromBase64(sealedBase64);
    if (!sealed || !sealed->hasBytes())
        return nullptr;
    const auto pem = bytesOf(privateKeyPem);
    auto plain = RsaKeys::decrypt(pem.get(), sealed.get());
    if (!plain || !plain->hasBytes())
        return nullptr;
    return plain;
}

void debugLine(const char* context, const char* text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

} // namespace

std::unique_ptr<ByteArray> subBuffer(const ByteArray* source, std::int32_t offset, std::int32_t length,
                                     bool pin) {
    if (!source || !source->data || offset < 0 || length < 0 || source->length < offset + length)
        return nullptr;
    return std::make_unique<ByteArray>(source->data + offset, length, pin);
}

CryptoOperations::CryptoOperations(std::shared_ptr<AuxAuthHandler> handler, std::string serverId)
    : m_handler(std::move(handler)), m_worker(m_handler.get()), m_serverId(std::move(serverId)) {}

UserKeyPair CryptoOperations::getUserKeyPair(const std::shared_ptr<Vault>& vault) {
    if (!vault || !vault->isOpen() || !vault->userKeys())
        return {};
    UserKeyPair pair{vault->userKeys()->fetchUserKeyValue(m_serverId, kPrivateKey),
                     vault->userKeys()->fetchUserKeyValue(m_serverId, kPublicKey)};
    if (pair.empty())
        return {};
    return pair;
}

UserKeyPair CryptoOperations::generateKeyPair() {
    const RsaKeyPair keys = RsaKeys::generateKeyPair();
    UserKeyPair pair{textOf(keys.privateKey), textOf(keys.publicKey)};
    if (pair.empty())
        throw RuntimeError("KeyPair generation failed.", -1);
    return pair;
}

UserKeyPair CryptoOperations::getOrCreateUserKeyPair(const std::shared_ptr<Vault>& vault) {
    UserKeyPair stored = getUserKeyPair(vault);
    return stored.empty() ? generateKeyPair() : stored;
}

bool CryptoOperations::storeUserKeyPair(const std::shared_ptr<Vault>& vault, const secure_string& privateKey,
                                        const secure_string& publicKey) {
    if (!vault || !vault->isOpen() || !vault->userKeys())
        return false;
    UserKeys& table = *vault->userKeys();
    if (!table.addUserKeyValue(m_serverId, kPrivateKey, privateKey) ||
        !table.addUserKeyValue(m_serverId, kPublicKey, publicKey))
        return false;
    // The next sync carries the keys to the user's other devices.
    vault->setDirty(kUserKeysDirtyMask, false);
    return true;
}

std::string CryptoOperations::publicKeyHash(const secure_string& publicKey) {
    const auto digest = Crypto::sha256(publicKey.data(), publicKey.size(), false);
    return ByteArray::toBase64(digest.get());
}

nlohmann::json CryptoOperations::registerUserKeys(const std::shared_ptr<Vault>& vault,
                                                  std::uint64_t lastSyncTime) {
    const UserKeyPair pair = getOrCreateUserKeyPair(vault);
    const nlohmann::json answer =
        m_worker.addUserKey(pair.publicKey, publicKeyHash(pair.publicKey), lastSyncTime);
    if (answer.at("success").get<bool>())
        storeUserKeyPair(vault, pair.privateKey, pair.publicKey);
    return answer;
}

WrapKey CryptoOperations::generateWrapKey() {
    WrapKey key;
    key.bytes = Crypto::randomBytes(kWrapKeyLength);
    key.keyBlob = subBuffer(key.bytes.get(), 0, kKeyBlobLength, true);
    key.aadBytes = subBuffer(key.bytes.get(), kKeyBlobLength, kAadLength, true);
    return key;
}

std::unique_ptr<ByteArray> CryptoOperations::wrapEncrypt(const WrapKey& key, const void* data,
                                                         std::size_t length) {
    if (!key.keyBlob || !key.aadBytes)
        return nullptr;
    const auto aadHex = ByteArray::toSecureHex(key.aadBytes.get());
    auto sealed = Crypto::encrypt(data, length, key.keyBlob->data, kUsedKeyBlobLength, aadHex->c_str());
    if (!sealed || !sealed->hasBytes())
        return nullptr;
    return sealed;
}

std::unique_ptr<ByteArray> CryptoOperations::wrapDecrypt(const WrapKey& key, const ByteArray* sealed) {
    if (!key.keyBlob || !key.aadBytes || !sealed || !sealed->hasBytes())
        return nullptr;
    const auto aadHex = ByteArray::toSecureHex(key.aadBytes.get());
    auto plain = Crypto::decrypt(sealed->data, static_cast<std::uint64_t>(sealed->length), key.keyBlob->data,
                                 kUsedKeyBlobLength, aadHex->c_str(), true);
    if (!plain || plain->length < 0 || !plain->hasBytes())
        return nullptr;
    return plain;
}

GroupKeyBundle CryptoOperations::generateAndStoreUserKeys(const std::shared_ptr<Vault>& vault) {
    const RsaKeyPair group = RsaKeys::generateKeyPair();
    const secure_string groupPrivate = textOf(group.privateKey);
    const secure_string groupPublic = textOf(group.publicKey);
    if (groupPrivate.empty() || groupPublic.empty())
        throw RuntimeError("Private-Public key pair generation failed.", -1);
    const std::string groupHash = publicKeyHash(groupPublic);
    const WrapKey wrapKey = generateWrapKey();
    const auto sealedPrivate = wrapEncrypt(wrapKey, groupPrivate.data(), groupPrivate.size());
    if (!sealedPrivate)
        throw RuntimeError("Unable to encrypt wrap key with private key", -1);
    requireOpen(vault);
    const secure_string userPublic = vault->userKeys()->fetchUserKeyValue(m_serverId, kPublicKey);
    if (userPublic.empty())
        throw RuntimeError("User public key/value not found in database.", -1592);
    const auto sealedWrapKey = rsaEncrypt(userPublic, wrapKey.bytes.get());
    if (!sealedWrapKey || !sealedWrapKey->hasBytes())
        throw RuntimeError("Unable to encrypt wrap key with public key", -1);
    return {base64Of(groupPublic.data(), groupPublic.size()), groupHash,
            ByteArray::toBase64(sealedPrivate.get()), ByteArray::toBase64(sealedWrapKey.get())};
}

WrapKey CryptoOperations::decryptWrapKey(const secure_string& privateKey,
                                         const std::string& encryptedWrapKey) {
    WrapKey key;
    key.bytes = rsaDecryptBase64(privateKey, encryptedWrapKey);
    if (!key.bytes)
        throw RuntimeError("selfPrivateKeyString decryption failed2.", -1593);
    key.keyBlob = subBuffer(key.bytes.get(), 0, kKeyBlobLength, true);
    key.aadBytes = subBuffer(key.bytes.get(), kKeyBlobLength, kAadLength, true);
    return key;
}

std::string CryptoOperations::rewrapWrapKey(const std::shared_ptr<Vault>& vault,
                                            const std::string& targetPublicKey,
                                            const std::string& encryptedWrapKey) {
    requireOpen(vault);
    const secure_string privateKey = vault->userKeys()->fetchUserKeyValue(m_serverId, kPrivateKey);
    if (privateKey.empty())
        throw RuntimeError("User key/value not found in database.", -1592);
    const auto wrapKey = rsaDecryptBase64(privateKey, encryptedWrapKey);
    if (!wrapKey)
        throw RuntimeError("selfPrivateKeyString decryption failed1.", -1593);
    const auto sealed = rsaEncrypt(secure_string(targetPublicKey.c_str()), wrapKey.get());
    if (!sealed || !sealed->hasBytes())
        throw RuntimeError("WrapKey encryption failed.", -1);
    return ByteArray::toBase64(sealed.get());
}

EmailKeyWrapResult CryptoOperations::fetchPublicKeysForEmails(const std::shared_ptr<Vault>& vault,
                                                              const std::vector<std::string>& emails,
                                                              const std::string& encryptedWrapKey) {
    const nlohmann::json fetched = m_worker.fetchUserKeys(emails);
    EmailKeyWrapResult out;
    out.result = nlohmann::json::object();
    bool refused = false;
    for (const char* list :
         {"emails_without_key", "invalid_emails", "conflicted_emails", "inactive_emails"}) {
        const nlohmann::json value = fetched.value(list, nlohmann::json::array());
        if (!value.empty()) {
            out.result[list] = value;
            refused = true;
        }
    }
    if (refused) {
        out.result["success"] = false;
        return out;
    }
    for (const nlohmann::json& entry : fetched.value("emails_with_key", nlohmann::json::array())) {
        const std::string publicKey = entry.value("public_key", std::string());
        if (publicKey.empty())
            throw RuntimeError("Public key is empty for email.", -1);
        const std::string email = entry.value("email", std::string());
        std::string wrapped = rewrapWrapKey(vault, publicKey, encryptedWrapKey);
        out.wrappedKeys.emplace(
            email, std::make_pair(entry.value("teamuser_id", std::string()), std::move(wrapped)));
    }
    out.result["success"] = true;
    return out;
}

nlohmann::json CryptoOperations::keyFetchFailureResult(const nlohmann::json& fetched) {
    const std::pair<const char*, std::int32_t> order[] = {{"emails_without_key", -1596},
                                                          {"conflicted_emails", -1588},
                                                          {"invalid_emails", -1591},
                                                          {"inactive_emails", -1847}};
    for (const auto& [list, code] : order) {
        const nlohmann::json value = fetched.value(list, nlohmann::json::array());
        if (!value.empty())
            return {{"invalid_emails", value}, {"error_code", code}, {"success", false}};
    }
    return {{"success", false}};
}

std::optional<secure_string>
CryptoOperations::decryptWithGroupKey(const std::string& encryptedData, const std::string& encryptedWrapKey,
                                      const std::string& encryptedGroupPrivateKey) {
    const std::shared_ptr<Vault> vault = AuxServices::firstBusinessPrimaryVault();
    if (!vault)
        throw RuntimeError("First business team primary vault does not exist.", -1594);
    requireOpen(vault);
    const secure_string privateKey = vault->userKeys()->fetchUserKeyValue(m_serverId, kPrivateKey);
    if (privateKey.empty())
        throw RuntimeError("User key/value not found in database.", -1592);
    const WrapKey wrapKey = decryptWrapKey(privateKey, encryptedWrapKey);
    const auto sealedGroupKey = ByteArray::fromBase64(encryptedGroupPrivateKey);
    const auto groupKey = wrapDecrypt(wrapKey, sealedGroupKey.get());
    if (!groupKey)
        throw RuntimeError("encryptedGroupKey decryption failed.", -1593);
    const auto plain = rsaDecryptBase64(textOf(groupKey), encryptedData);
    if (!plain)
        return std::nullopt;
    return textOf(plain);
}

VaultSecret CryptoOperations::generateSecretForVP(const std::string& vaultUuid, const std::string& teamId,
                                                  const std::string& groupPublicKey, bool withEmail,
                                                  const std::string& email) {
    if (groupPublicKey.empty()) {
        debugLine("Ovelin::CryptoOperations::generateSecretForVP", "Error in fetching group public Key");
        return {};
    }
    TeamManager& teams = Core::instance().teamManager();
    const auto primary = teams.getPrimaryVault(teamId);
    const auto vault = teams.getVault(vaultUuid, teamId);
    if (!primary || !vault || !primary->vaultInfoStore()) {
        debugLine("Ovelin::CryptoOperations::generateSecretForVP", "Error while fetching VAULT.");
        return {};
    }
    const auto pemBytes = ByteArray::fromBase64(groupPublicKey);
    const secure_string pem = textOf(pemBytes);
    std::unique_ptr<ByteArray> plaintext = primary->vaultInfoStore()->getDerivedKeyForVault(vaultUuid, false);
    if (withEmail) {
        const std::string lower = StringUtils::toLower(email);
        const auto digest = lower.empty() ? nullptr : Crypto::sha256(lower.data(), lower.size(), true);
        plaintext = ByteArray::concat(plaintext.get(), digest.get());
        if (!plaintext)
            throw RuntimeError("Concatenation failed.", -1);
    }
    VaultSecret secret;
    const auto sealed = plaintext && plaintext->hasBytes() ? rsaEncrypt(pem, plaintext.get()) : nullptr;
    secret.secret = sealed && sealed->hasBytes() ? ByteArray::toBase64(sealed.get()) : std::string();
    const auto digest = Crypto::sha256(secret.secret.data(), secret.secret.size(), false);
    secret.secretHash = ByteArray::toBase64(digest.get());
    secret.lastPasswordChangingDevice = vault->getLastPasswordChangingDevice();
    secret.lastPasswordChangedTime = vault->getLastPasswordChangedTime();
    secret.kdfIter = vault->getKdfIterations();
    return secret;
}

} // namespace Ovelin
