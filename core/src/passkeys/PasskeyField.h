#pragma once

#include "passkeys/PassKey.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace Ovelin {

// A passkey as stored with an item: one row of the passkeys table with the
// credential it holds. Copied between vaults and carried in the core's JSON.
struct PasskeyField {
    std::string created_platform;
    std::string created_device;
    std::string created_app_version;
    std::string last_used_device;
    std::int64_t last_used_time = 0;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    bool deleted = false;
    std::string extra1;
    std::string extra2;
    std::string extra3;
    std::string item_uuid;
    std::string uuid;
    std::string label = "Passkey";
    std::optional<PassKey> passkey;

    // The record as JSON; the private key is enciphered with the process's
    // memory cipher, so it reads back only in this run. The PRF secrets are
    // not part of it. Throws std::bad_optional_access without a passkey.
    nlohmann::json toJson() const;
    // Builds a record for the given item (the object's "item_uuid" is not
    // read). With decryptPrivateKey the "private_key" value is the cipher text
    // toJson wrote, otherwise PEM text. Every key is required: a missing or
    // mistyped one throws the JSON type error, a bad key the load error.
    static std::optional<PasskeyField> fromJson(const nlohmann::json& json, const std::string& itemUuid,
                                                bool decryptPrivateKey);
};

} // namespace Ovelin
