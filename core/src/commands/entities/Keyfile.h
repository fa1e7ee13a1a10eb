#pragma once

#include "security/SecureMemory.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace Ovelin {

// A key file is a vault's optional second secret: 32 random bytes written as
// "<key>" + 64 hexadecimal digits + "</key>" (75 bytes, no line end). Only the
// 32 decoded bytes ever reach the key derivation, never the file's text.
namespace KeyfileCodes {
inline constexpr std::int32_t kOk = 0;
inline constexpr std::int32_t kNotAKeyfile = -992;
inline constexpr std::int32_t kCannotOpen = -998;
} // namespace KeyfileCodes

struct KeyfileReadResult {
    // Empty buffer (no bytes) when no key file is used or reading failed.
    std::shared_ptr<SecureMemory::ByteArray> key;
    std::int32_t code = KeyfileCodes::kOk;
};

inline constexpr std::size_t kKeyfileKeyLength = 32;
inline constexpr std::size_t kKeyfileTextLength = 75;

// The key-file text followed by one zero byte that the length does not count;
// an empty buffer for an absent or empty key.
std::unique_ptr<SecureMemory::ByteArray> keyfileText(const SecureMemory::ByteArray* key);
// True only when every byte was written and the file closed cleanly. The file
// is replaced whole or not at all: a failed write leaves the old file in place.
bool writeKeyfile(const SecureMemory::ByteArray* key, const std::string& path);
// An empty path means no key file (code 0, empty key).
KeyfileReadResult readKeyfile(const std::string& path);
// Reads the file named by data's "keyfile" member; without one, an empty key
// and code 0. A "keyfile" that is not text throws nlohmann::json::type_error.
KeyfileReadResult keyfileFromCommandData(const nlohmann::json& data);
// A fresh key: SHA-256 of 32 random bytes.
std::unique_ptr<SecureMemory::ByteArray> generateKeyfileKey();

} // namespace Ovelin
