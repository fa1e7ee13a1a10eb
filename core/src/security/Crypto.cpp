#include "security/Crypto.h"

#include "foundation/Logger.h"
#include "utils/StringUtils.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string_view>

namespace Ovelin {

namespace {

struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

constexpr std::size_t kAadLength = 16;

std::unique_ptr<SecureMemory::ByteArray> decodeAdditionalData(const char* hex) {
    const std::size_t length = hex ? std::strlen(hex) : 0;
    return SecureMemory::ByteArray::fromHex(hex, length, false);
}

bool initGcm(EVP_CIPHER_CTX* ctx, bool encrypting, const unsigned char* keyBlob) {
    if (encrypting) {
        return EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
               EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
               EVP_EncryptInit_ex(ctx, nullptr, nullptr, keyBlob, keyBlob + 32) == 1;
    }
    return EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
           EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
           EVP_DecryptInit_ex(ctx, nullptr, nullptr, keyBlob, keyBlob + 32) == 1;
}

void fillRandom(unsigned char* out, std::size_t length) {
    // A generator that cannot deliver leaves nothing safe to continue with.
    if (RAND_bytes(out, static_cast<int>(length)) != 1)
        std::abort();
}

template <class Fn>
std::unique_ptr<SecureMemory::ByteArray> digest(const void* data, std::size_t length, bool pin,
                                                std::int32_t size, Fn fn) {
    if (!data || length == 0)
        return nullptr;
    auto out = std::make_unique<SecureMemory::ByteArray>(nullptr, size, pin);
    fn(static_cast<const unsigned char*>(data), length, out->data);
    return out;
}

} // namespace

std::unique_ptr<SecureMemory::ByteArray> Crypto::encrypt(const void* plaintext, std::uint64_t plaintextLength,
                                                         const void* keyBlob, std::uint64_t keyBlobLength,
                                                         const char* additionalDataHex) {
    if (!plaintext || !keyBlob || plaintextLength == 0 || keyBlobLength < kKeyBlobLength ||
        plaintextLength > INT32_MAX - kTagLength - 1) {
        if (Logger::isLevelEnabled(LogLevel::Debug))
            LogMessage(LogLevel::Debug, "CRYPTO:")
                .append("Either plaintext,key is null. KeyLength is:")
                .append(keyBlobLength)
                .append("plaintextlength:")
                .append(plaintextLength);
        return nullptr;
    }
    auto aad = decodeAdditionalData(additionalDataHex);
    if (aad->length < static_cast<std::int32_t>(kAadLength))
        return nullptr;

    const auto* key = static_cast<const unsigned char*>(keyBlob);
    auto out = std::make_unique<SecureMemory::ByteArray>(
        nullptr, static_cast<std::int32_t>(plaintextLength + kTagLength), false);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return nullptr;
    int produced = 0;
    int finalLength = 0;
    if (!initGcm(ctx.get(), true, key) ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &produced, aad->data, static_cast<int>(kAadLength)) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out->data, &produced, static_cast<const unsigned char*>(plaintext),
                          static_cast<int>(plaintextLength)) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out->data + produced, &finalLength) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagLength),
                            out->data + produced + finalLength) != 1)
        return nullptr;
    out->length = produced + finalLength + static_cast<std::int32_t>(kTagLength);
    return out;
}

std::unique_ptr<SecureMemory::ByteArray> Crypto::encryptBytes(const SecureMemory::ByteArray* plaintext,
                                                              const SecureMemory::ByteArray* keyBlob,
                                                              const std::string& additionalDataHex) {
    const bool hasText = plaintext && plaintext->hasBytes();
    const bool hasKey = keyBlob && keyBlob->hasBytes();
    return encrypt(hasText ? plaintext->data : nullptr, hasText ? plaintext->length : 0,
                   hasKey ? keyBlob->data : nullptr, hasKey ? keyBlob->length : 0, additionalDataHex.c_str());
}

std::unique_ptr<SecureMemory::ByteArray> Crypto::decrypt(const void* sealed, std::uint64_t sealedLength,
                                                         const void* keyBlob, std::uint64_t keyBlobLength,
                                                         const char* additionalDataHex, bool pin) {
    if (!sealed || !keyBlob || sealedLength <= kTagLength || keyBlobLength < kKeyBlobLength ||
        sealedLength > INT32_MAX) {
        if (Logger::isLevelEnabled(LogLevel::Debug)) {
            LogMessage line(LogLevel::Debug, "CRYPTO:");
            line.append("Ovelin::Crypto::decrypt")
                .append("Either cipher,key is null. KeyLength is:")
                .append(keyBlobLength)
                .append("ciphertextlength:")
                .append(sealedLength)
                .append("Cipher text");
            if (sealed) {
                const auto* bytes = static_cast<const char*>(sealed);
                line.append(std::string(bytes, strnlen(bytes, static_cast<std::size_t>(sealedLength))));
            } else {
                line.append(static_cast<const char*>(nullptr));
            }
        }
        return nullptr;
    }
    auto aad = decodeAdditionalData(additionalDataHex);
    if (aad->length < static_cast<std::int32_t>(kAadLength)) {
        if (Logger::isLevelEnabled(LogLevel::Debug))
            LogMessage(LogLevel::Debug, "CRYPTO:")
                .append("Ovelin::Crypto::decrypt")
                .append("aData length is less than 16.")
                .append(additionalDataHex)
                .append(aad->length);
        return nullptr;
    }

    const auto* in = static_cast<const unsigned char*>(sealed);
    const auto* key = static_cast<const unsigned char*>(keyBlob);
    const std::size_t cipherLength = static_cast<std::size_t>(sealedLength) - kTagLength;
    auto out =
        std::make_unique<SecureMemory::ByteArray>(nullptr, static_cast<std::int32_t>(cipherLength), pin);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return nullptr;
    unsigned char tag[kTagLength];
    std::memcpy(tag, in + cipherLength, kTagLength);
    int produced = 0;
    int finalLength = 0;
    if (!initGcm(ctx.get(), false, key) ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &produced, aad->data, static_cast<int>(kAadLength)) != 1 ||
        EVP_DecryptUpdate(ctx.get(), out->data, &produced, in, static_cast<int>(cipherLength)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagLength), tag) != 1) {
        out->length = -1;
        return out;
    }
    if (EVP_DecryptFinal_ex(ctx.get(), out->data + produced, &finalLength) != 1) {
        if (Logger::isLevelEnabled(LogLevel::Debug))
            LogMessage(LogLevel::Debug, "Crypto:").append("Decryption failed");
        out->length = -1;
        return out;
    }
    out->length = produced + finalLength;
    return out;
}

std::unique_ptr<SecureMemory::ByteArray> Crypto::decryptBytes(const SecureMemory::ByteArray* sealed,
                                                              const SecureMemory::ByteArray* keyBlob,
                                                              const std::string& additionalDataHex) {
    const bool hasSealed = sealed && sealed->hasBytes();
    const bool hasKey = keyBlob && keyBlob->hasBytes();
    return decrypt(hasSealed ? sealed->data : nullptr, hasSealed ? sealed->length : 0,
                   hasKey ? keyBlob->data : nullptr, hasKey ? keyBlob->length : 0, additionalDataHex.c_str(),
                   false);
}

std::unique_ptr<SecureMemory::ByteArray> Crypto::kdf(const void* password, std::size_t passwordLength,
                                                     const void* keyfile, std::size_t keyfileLength,
                                                     const void* salt, std::int32_t iterations, bool sha512) {
    auto refuse = [&]() {
        if (Logger::isLevelEnabled(LogLevel::Debug))
            LogMessage(LogLevel::Debug, "Vault").append("Ovelin::Crypto::kdf").append(passwordLength);
        return std::make_unique<SecureMemory::ByteArray>(nullptr, 0, false);
    };
    if (!password || !salt || passwordLength == 0 || (keyfile && keyfileLength == 0) || iterations < 1)
        return refuse();
    std::uint64_t inputLength = passwordLength;
    if (keyfile)
        checkedAdd(inputLength, keyfileLength, inputLength);
    if (inputLength > INT32_MAX - 1)
        return refuse();

    // Password and keyfile are joined in pinned memory so the combined secret
    // never reaches swap.
    SecureMemory::ByteArray input(nullptr, static_cast<std::int32_t>(inputLength), true);
    std::memcpy(input.data, password, passwordLength);
    if (keyfile)
        std::memcpy(input.data + passwordLength, keyfile, keyfileLength);

    constexpr std::size_t kKeyLength = 32;
    SecureMemory::ByteArray keyAndSalt(nullptr, static_cast<std::int32_t>(kKeyLength + kSaltLength), true);
    const int ok = PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(input.data), input.length,
                                     static_cast<const unsigned char*>(salt), static_cast<int>(kSaltLength),
                                     iterations, sha512 ? EVP_sha512() : EVP_sha256(),
                                     static_cast<int>(kKeyLength), keyAndSalt.data);
    if (ok != 1)
        return refuse();
    std::memcpy(keyAndSalt.data + kKeyLength, salt, kSaltLength);

    auto text = std::make_unique<SecureMemory::ByteArray>(nullptr,
                                                          static_cast<std::int32_t>(kRawKeyTextLength), true);
    static const char kDigits[] = "0123456789abcdef";
    text->data[0] = 'x';
    text->data[1] = '\'';
    for (std::size_t i = 0; i < kKeyLength + kSaltLength; ++i) {
        text->data[2 + 2 * i] = static_cast<unsigned char>(kDigits[keyAndSalt.data[i] >> 4]);
        text->data[3 + 2 * i] = static_cast<unsigned char>(kDigits[keyAndSalt.data[i] & 15]);
    }
    text->data[98] = '\'';
    text->data[99] = 0;
    return text;
}

std::unique_ptr<SecureMemory::ByteArray> Crypto::sha1(const void* data, std::size_t length, bool pin) {
    return digest(data, length, pin, SHA_DIGEST_LENGTH,
                  [](const unsigned char* d, std::size_t n, unsigned char* out) { SHA1(d, n, out); });
}

std::unique_ptr<SecureMemory::ByteArray> Crypto::sha256(const void* data, std::size_t length, bool pin) {
    return digest(data, length, pin, SHA256_DIGEST_LENGTH,
                  [](const unsigned char* d, std::size_t n, unsigned char* out) { SHA256(d, n, out); });
}

std::unique_ptr<SecureMemory::ByteArray> Crypto::sha512(const void* data, std::size_t length, bool pin) {
    return digest(data, length, pin, SHA512_DIGEST_LENGTH,
                  [](const unsigned char* d, std::size_t n, unsigned char* out) { SHA512(d, n, out); });
}

std::unique_ptr<SecureMemory::ByteArray> Crypto::randomBytes(std::size_t length) {
    if (length == 0)
        throw std::length_error("Length:0 passed to RNG");
    if (length > INT32_MAX - 1)
        throw std::length_error("Length too large for RNG");
    auto out = std::make_unique<SecureMemory::ByteArray>(nullptr, static_cast<std::int32_t>(length), false);
    fillRandom(out->data, length);
    return out;
}

std::uint32_t Crypto::randomUInt32() {
    unsigned char bytes[4];
    fillRandom(bytes, sizeof bytes);
    std::uint32_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

std::uint32_t Crypto::randomBelow(std::uint32_t n) {
    if (n < 2)
        return 0;
    // Values below the threshold would make the low residues more likely.
    const std::uint32_t threshold = static_cast<std::uint32_t>(-n) % n;
    for (;;) {
        const std::uint32_t value = randomUInt32();
        if (value >= threshold)
            return value % n;
    }
}

std::uint32_t Crypto::randomInRange(std::uint32_t low, std::uint32_t high) {
    std::mt19937 engine(static_cast<std::uint32_t>(steadyTimeMillis()));
    if (high < low)
        std::swap(low, high);
    std::uniform_int_distribution<std::uint32_t> distribution(low, high);
    return distribution(engine);
}

} // namespace Ovelin
