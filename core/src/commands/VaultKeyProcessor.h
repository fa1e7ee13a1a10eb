#pragma once

#include "security/SecureMemory.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace Ovelin {

// The secure-answer actions: a vault's derived key, key file or master
// password handed out as a secure value, never inside a reply text. Every
// failure gives no value; callers test the value, not the reply.
class VaultKeyProcessor {
public:
    VaultKeyProcessor() = delete;
    static std::unique_ptr<secure_string> processCommand(const std::string& action,
                                                         const nlohmann::json& data);
    static std::unique_ptr<secure_string> processCommandWithSecret(const std::string& action,
                                                                   const nlohmann::json& data,
                                                                   std::unique_ptr<secure_string>& secret);
    static std::unique_ptr<secure_string>
    verifyKeyAndGetMPForVault(const nlohmann::json& data, const std::unique_ptr<secure_string>& key);
    // Lowercase hex of the bytes, without a closing zero.
    static std::unique_ptr<secure_string> toHex(const SecureMemory::ByteArray* bytes);
};

} // namespace Ovelin
