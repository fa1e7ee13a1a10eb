#pragma once

#include "security/SecureMemory.h"

#include <memory>

namespace Ovelin {

// The three unlock secrets of one vault, each possibly absent.
struct VaultPasswordInfo {
    VaultPasswordInfo() = default;
    VaultPasswordInfo(std::unique_ptr<secure_string> password, std::unique_ptr<SecureMemory::ByteArray> file,
                      std::unique_ptr<SecureMemory::ByteArray> key)
        : masterPassword(std::move(password)), keyFile(std::move(file)), derivedKey(std::move(key)) {}
    VaultPasswordInfo(VaultPasswordInfo&&) = default;
    VaultPasswordInfo& operator=(VaultPasswordInfo&&) = default;

    std::unique_ptr<secure_string> masterPassword;
    std::unique_ptr<SecureMemory::ByteArray> keyFile;
    std::unique_ptr<SecureMemory::ByteArray> derivedKey;
};

} // namespace Ovelin
