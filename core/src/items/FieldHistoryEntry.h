#pragma once

#include "security/SecureMemory.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace Ovelin {

// One earlier value of a field and the time at which that value had been set.
// The old value is a secret like the current one, so it lives in wiping memory.
class FieldHistoryEntry {
public:
    FieldHistoryEntry(const secure_string& value, std::int64_t updatedAt);
    FieldHistoryEntry(const std::string& value, std::int64_t updatedAt);

    const secure_string& getValue() const { return *value; }
    std::int64_t getUpdatedAt() const { return updated_at; }

    // {"encrypted", "updated_at", "value"}: value plain, or the process
    // cipher's text when encrypt is set.
    nlohmann::json toJSON(bool encrypt) const;
    // The stored form: value sealed under the item key with the item uuid as
    // additional data, as lowercase hex. JSON null when encryption fails.
    nlohmann::json toStorageJSON(const SecureMemory::ByteArray& itemKey, const std::string& itemUuid) const;

    std::unique_ptr<secure_string> value;
    std::int64_t updated_at = 0;
};

} // namespace Ovelin
