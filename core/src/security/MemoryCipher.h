#pragma once

#include "security/SecureMemory.h"

#include <memory>
#include <mutex>
#include <string>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace Ovelin {

// The process's own cipher for secrets that cross the core's JSON boundary in
// readable documents. Key and IV are drawn at construction and never leave
// the two cipher contexts, so its texts are readable by this run only.
// Cipher text form: lowercase hexadecimal of AES-256-CBC output (PKCS#7).
class MemoryCipher {
public:
    MemoryCipher();
    ~MemoryCipher();
    MemoryCipher(const MemoryCipher&) = delete;
    MemoryCipher& operator=(const MemoryCipher&) = delete;

    static MemoryCipher& instance();

    std::string encrypt(const secure_string& text);
    std::string encryptSecure(const std::unique_ptr<secure_string>& text);
    std::unique_ptr<SecureMemory::ByteArray> decrypt(const SecureMemory::ByteArray& cipherBytes);
    std::unique_ptr<secure_string> decryptToSecureString(const std::string& hex);

private:
    std::mutex m_mutex;
    EVP_CIPHER_CTX* m_encrypt = nullptr;
    EVP_CIPHER_CTX* m_decrypt = nullptr;
};

} // namespace Ovelin
