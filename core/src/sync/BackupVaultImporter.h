#pragma once

#include "security/SecureMemory.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace Ovelin {

// Merges a vault taken out of a backup into a vault that already exists, with
// the table merge of cloud sync, and swaps the merged database in.
//
// The backup's files lie in <backup_temp_path><backup_vault_uuid>/ when the
// command arrives. The target vault is merged through a working copy in the
// temporary folder, so it is touched only once everything before the swap
// has worked. A backup that fails its integrity check is refused. The
// backup's external attachment files are copied in before the rows that name
// them arrive, and removed again when the merge or the swap fails.
class BackupVaultImporter {
public:
    BackupVaultImporter() = delete;

    // The reply of the master action "import_backupvault_into_existing_vault";
    // secret is the backup vault's master password.
    static nlohmann::json importIntoExistingVault(const nlohmann::json& data,
                                                  std::unique_ptr<secure_string>& secret);
};

} // namespace Ovelin
