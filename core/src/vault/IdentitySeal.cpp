#include "vault/IdentitySeal.h"

#include "security/Crypto.h"
#include "vault/SqlStatement.h"

#include <cstring>

namespace Ovelin {

std::unique_ptr<SecureMemory::ByteArray> IdentitySeal::seal(const SecureMemory::ByteArray* identityKey,
                                                            const std::string& identityUuid, const void* data,
                                                            std::size_t length) {
    if (data == nullptr || length == 0 || identityKey == nullptr)
        return nullptr;
    return Crypto::encrypt(data, length, identityKey->data, static_cast<std::uint64_t>(identityKey->length),
                           identityUuid.c_str());
}

std::unique_ptr<SecureMemory::ByteArray> IdentitySeal::sealText(const SecureMemory::ByteArray* identityKey,
                                                                const std::string& identityUuid,
                                                                const secure_string& text) {
    return seal(identityKey, identityUuid, text.c_str(), std::strlen(text.c_str()));
}

std::unique_ptr<SecureMemory::ByteArray> IdentitySeal::sealBytes(const SecureMemory::ByteArray* identityKey,
                                                                 const std::string& identityUuid,
                                                                 const SecureMemory::ByteArray* value) {
    if (value == nullptr || !value->hasBytes())
        return nullptr;
    return seal(identityKey, identityUuid, value->data, static_cast<std::size_t>(value->length));
}

void IdentitySeal::bind(SqlStatement& statement, int index,
                        const std::unique_ptr<SecureMemory::ByteArray>& sealed) {
    if (sealed && sealed->hasBytes())
        statement.bindBlob(index, sealed->data, static_cast<std::size_t>(sealed->length));
    else
        statement.bindBlob(index, nullptr, 0);
}

} // namespace Ovelin
