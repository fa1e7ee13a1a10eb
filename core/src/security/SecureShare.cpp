#include "security/SecureShare.h"

#include "foundation/Logger.h"
#include "security/Base64.h"
#include "security/Crypto.h"

#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <cstdio>
#include <cstring>

namespace Ovelin {

namespace {

const char kKeyLabel[] = "ovelin_share_key";
const char kUuidLabel[] = "ovelin_share_uuid";

void logDebug(const char* context, const char* text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

} // namespace

std::unique_ptr<SecureMemory::ByteArray> SecureShare::hkdf_sha256(const void* keyMaterial,
                                                                  std::size_t keyLength, const void* salt,
                                                                  std::size_t saltLength, const void* info,
                                                                  std::size_t infoLength,
                                                                  std::size_t& outputLength) {
    if (!keyMaterial || keyLength == 0 || outputLength == 0 || outputLength > 8160)
        return nullptr;
    auto out =
        std::make_unique<SecureMemory::ByteArray>(nullptr, static_cast<std::int32_t>(outputLength), false);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr), EVP_PKEY_CTX_free);
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_hkdf_mode(ctx.get(), EVP_PKEY_HKDEF_MODE_EXTRACT_AND_EXPAND) != 1 ||
        EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) != 1)
        return nullptr;
    static const unsigned char kNoSalt = 0;
    const int rc =
        EVP_PKEY_CTX_set1_hkdf_salt(ctx.get(), salt ? static_cast<const unsigned char*>(salt) : &kNoSalt,
                                    salt ? static_cast<int>(saltLength) : 0);
    if (rc != 1) {
        if (Logger::isLevelEnabled(LogLevel::Debug))
            LogMessage(LogLevel::Debug, "Ovelin::SecureShare::hkdf_sha256")
                .append("setting salt failed")
                .append(rc);
        return nullptr;
    }
    std::size_t derived = outputLength;
    if (EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), static_cast<const unsigned char*>(keyMaterial),
                                   static_cast<int>(keyLength)) != 1 ||
        EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), static_cast<const unsigned char*>(info),
                                    static_cast<int>(infoLength)) != 1 ||
        EVP_PKEY_derive(ctx.get(), out->data, &derived) != 1)
        return nullptr;
    if (derived != outputLength)
        return nullptr;
    return out;
}

std::string SecureShare::formatUuid(const unsigned char* b) {
    const unsigned first = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<unsigned>(b[3]) << 24);
    const unsigned second = b[4] | (b[5] << 8);
    const unsigned third = ((b[6] | (b[7] << 8)) & 0x0FFF) | 0x4000;
    const unsigned variant = (b[8] & 0x3F) | 0x80;
    char text[37];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", first, second, third,
                  variant, b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

int SecureShare::init(const std::unique_ptr<secure_string>& secretText) {
    if (secretText) {
        auto standard = Base64::fromUrlAlphabet(secretText);
        const std::size_t n = std::strlen(standard->c_str());
        if (Base64::expectedLength(standard->data(), n) != 32)
            return -1;
        auto secret = std::make_unique<SecureMemory::ByteArray>(nullptr, 32, false);
        if (!Base64::decodeInto(standard->data(), n, secret->data, 32))
            return -1;
        m_secret = std::move(secret);
    } else {
        m_secret = Crypto::randomBytes(32);
    }
    std::size_t keyLength = Crypto::kKeyBlobLength;
    m_key = hkdf_sha256(m_secret->data, 32, nullptr, 0, kKeyLabel, sizeof kKeyLabel - 1, keyLength);
    std::size_t uuidLength = 16;
    auto uuidBytes =
        hkdf_sha256(m_secret->data, 32, nullptr, 0, kUuidLabel, sizeof kUuidLabel - 1, uuidLength);
    if (uuidBytes)
        m_uuid = formatUuid(uuidBytes->data);
    return uuidBytes && m_key ? 0 : -1;
}

std::string SecureShare::encrypt(const std::unique_ptr<secure_string>& plaintext) const {
    if (!m_key || !plaintext)
        return {};
    auto sealed = Crypto::encrypt(plaintext->data(), plaintext->size(), m_key->data,
                                  static_cast<std::uint64_t>(m_key->length), m_uuid.c_str());
    if (!sealed)
        return {};
    return SecureMemory::ByteArray::toBase64(sealed.get());
}

std::unique_ptr<secure_string> SecureShare::decrypt(const std::string& sealedText) const {
    if (!m_key)
        return nullptr;
    auto sealed = SecureMemory::ByteArray::fromBase64(sealedText);
    if (!sealed)
        return nullptr;
    auto plain = Crypto::decrypt(sealed->data, static_cast<std::uint64_t>(sealed->length), m_key->data,
                                 static_cast<std::uint64_t>(m_key->length), m_uuid.c_str(), false);
    if (!plain)
        return nullptr;
    if (plain->length <= 0)
        return SecureMemory::makeSecureString("");
    return SecureMemory::makeSecureString(reinterpret_cast<const char*>(plain->data));
}

std::unique_ptr<secure_string> SecureShare::secretText() const {
    if (!m_secret)
        return nullptr;
    auto* block = static_cast<char*>(SecureMemory::allocate(45, false));
    Base64::encodeInto(m_secret->data, 32, block, 44);
    auto standard = SecureMemory::makeSecureString(block);
    SecureMemory::free(block);
    return Base64::toUrlAlphabet(standard);
}

SecureSharePayload SecureShareWorker::encryptData(const std::string& plaintext) {
    const char* context = "Ovelin::SecureShareWorker::encryptData";
    SecureShare share;
    if (share.init(nullptr) != 0) {
        logDebug(context, "Error while initializing SecureShare");
        return {};
    }
    const std::string sealed = share.encrypt(SecureMemory::makeSecureString(plaintext.c_str()));
    auto secret = share.secretText();
    if (sealed.empty() || share.uuid().empty() || !secret || secret->c_str()[0] == '\0') {
        logDebug(context, "SecureShare encryption failed.");
        return {};
    }
    SecureSharePayload payload;
    payload.uuid = share.uuid();
    payload.secretText.reserve(SecureMemory::kSecureStringCapacity);
    payload.secretText.assign(secret->c_str());
    payload.sealedText.reserve(SecureMemory::kSecureStringCapacity);
    payload.sealedText.assign(sealed);
    return payload;
}

secure_string SecureShareWorker::decryptData(const std::string& sealedText, const SecureShare& share) {
    auto plain = share.decrypt(sealedText);
    secure_string out;
    out.reserve(SecureMemory::kSecureStringCapacity);
    if (plain)
        out.assign(plain->c_str());
    if (out.empty())
        logDebug("Ovelin::SecureShareWorker::decryptData", "Decrypted data is empty.");
    return out;
}

} // namespace Ovelin
