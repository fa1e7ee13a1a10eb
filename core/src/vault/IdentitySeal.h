#pragma once

#include "security/SecureMemory.h"

#include <cstddef>
#include <memory>
#include <string>

namespace Ovelin {

class SqlStatement;

// The vault passwords, key files and derived keys that a primary vault keeps
// for other vaults are stored sealed under its identity key, with the
// identity uuid as additional data.
class IdentitySeal {
public:
    IdentitySeal() = delete;

    // Null for no data or no identity key.
    static std::unique_ptr<SecureMemory::ByteArray> seal(const SecureMemory::ByteArray* identityKey,
                                                         const std::string& identityUuid, const void* data,
                                                         std::size_t length);
    static std::unique_ptr<SecureMemory::ByteArray> sealText(const SecureMemory::ByteArray* identityKey,
                                                             const std::string& identityUuid,
                                                             const secure_string& text);
    // Null also for a missing or empty value.
    static std::unique_ptr<SecureMemory::ByteArray> sealBytes(const SecureMemory::ByteArray* identityKey,
                                                              const std::string& identityUuid,
                                                              const SecureMemory::ByteArray* value);
    // Binds the sealed bytes, or an empty blob for none.
    static void bind(SqlStatement& statement, int index,
                     const std::unique_ptr<SecureMemory::ByteArray>& sealed);
};

} // namespace Ovelin
