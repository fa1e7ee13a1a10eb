#include "security/MemoryCipher.h"

#include "security/Crypto.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace Ovelin {

MemoryCipher::MemoryCipher() {
    m_encrypt = EVP_CIPHER_CTX_new();
    m_decrypt = EVP_CIPHER_CTX_new();
    auto key = Crypto::randomBytes(32);
    auto iv = Crypto::randomBytes(32);
    if (!m_encrypt || !m_decrypt ||
        EVP_EncryptInit_ex(m_encrypt, EVP_aes_256_cbc(), nullptr, key->data, iv->data) != 1 ||
        EVP_DecryptInit_ex(m_decrypt, EVP_aes_256_cbc(), nullptr, key->data, iv->data) != 1) {
        EVP_CIPHER_CTX_free(m_encrypt);
        EVP_CIPHER_CTX_free(m_decrypt);
        // Without a working cipher no protected value could ever be read back.
        throw std::runtime_error("MemoryCipher: cipher context unavailable");
    }
}

MemoryCipher::~MemoryCipher() {
    EVP_CIPHER_CTX_free(m_encrypt);
    EVP_CIPHER_CTX_free(m_decrypt);
}

MemoryCipher& MemoryCipher::instance() {
    // The process keeps one cipher for as long as it runs.
    static MemoryCipher* cipher = new MemoryCipher;
    return *cipher;
}

std::string MemoryCipher::encrypt(const secure_string& text) {
    SecureMemory::ByteArray plain(text.data(), static_cast<std::int32_t>(text.size()), false);
    SecureMemory::ByteArray buffer(nullptr, plain.length + 16, false);
    int produced = 0;
    int finalLength = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Restarts the context with the stored key schedule and IV.
        if (EVP_EncryptInit_ex(m_encrypt, nullptr, nullptr, nullptr, nullptr) != 1 ||
            EVP_EncryptUpdate(m_encrypt, buffer.data, &produced, plain.data, plain.length) != 1 ||
            EVP_EncryptFinal_ex(m_encrypt, buffer.data + produced, &finalLength) != 1)
            return {};
    }
    SecureMemory::ByteArray cipher(buffer.data, produced + finalLength, false);
    return SecureMemory::ByteArray::toHex(&cipher);
}

std::string MemoryCipher::encryptSecure(const std::unique_ptr<secure_string>& text) {
    auto copy = SecureMemory::makeSecureString(text ? text->c_str() : nullptr);
    return encrypt(*copy);
}

std::unique_ptr<SecureMemory::ByteArray> MemoryCipher::decrypt(const SecureMemory::ByteArray& cipherBytes) {
    const std::int32_t length = cipherBytes.length > 0 ? cipherBytes.length : 0;
    SecureMemory::ByteArray buffer(nullptr, length + 16, false);
    int produced = 0;
    int finalLength = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (EVP_DecryptInit_ex(m_decrypt, nullptr, nullptr, nullptr, nullptr) != 1 ||
            EVP_DecryptUpdate(m_decrypt, buffer.data, &produced, cipherBytes.data, length) != 1)
            produced = 0;
        else if (EVP_DecryptFinal_ex(m_decrypt, buffer.data + produced, &finalLength) != 1)
            finalLength = 0; // a last block that does not unpad yields what came before it
    }
    return std::make_unique<SecureMemory::ByteArray>(buffer.data, produced + finalLength, false);
}

std::unique_ptr<secure_string> MemoryCipher::decryptToSecureString(const std::string& hex) {
    if (hex.empty())
        return SecureMemory::makeSecureString("");
    auto bytes = SecureMemory::ByteArray::fromHex(hex.data(), hex.size(), false);
    auto plain = decrypt(*bytes);
    plain->data[plain->length > 0 ? plain->length : 0] = 0;
    return SecureMemory::makeSecureString(reinterpret_cast<const char*>(plain->data));
}

} // namespace Ovelin
