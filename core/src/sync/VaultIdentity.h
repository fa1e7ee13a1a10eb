#pragma once

#include "security/SecureMemory.h"

#include <memory>
#include <string>

struct sqlite3;

namespace Ovelin {

// A vault database's identity as the merge reads it: its identity uuid (the
// additional data of the vault-level secrets) and its key blob. Read when
// needed, never cached.
struct VaultIdentity {
    std::string sync_uuid;
    std::shared_ptr<SecureMemory::ByteArray> info;

    bool hasKey() const { return info && info->hasBytes(); }

    // The first row of the identity table; an empty record when there is none.
    static VaultIdentity read(sqlite3* db);
};

// Opens a blob sealed under one identity and seals the plaintext under the
// other, with the given additional data on each side. False when the blob
// does not open, opens to nothing, or cannot be sealed again.
bool reseal(const secure_string& sealed, const VaultIdentity& from, const std::string& fromData,
            const VaultIdentity& to, const std::string& toData, secure_string& out);

} // namespace Ovelin
