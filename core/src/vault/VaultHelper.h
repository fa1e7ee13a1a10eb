#pragma once

#include "commands/entities/PasswordStrength.h"
#include "security/SecureMemory.h"
#include "vault/TeamVaultTable.h"
#include "vault/VaultTypes.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;

namespace Ovelin {

class Vault;

// Stateless helpers around vault files: the one place where a vault password
// (and key-file material) becomes the raw SQLCipher key, and where a database
// file is judged to be a vault of the current format.
class VaultHelper {
public:
    VaultHelper() = delete;

    // Raw key text "x'<64 hex key><32 hex salt>'" (99 characters). The salt is
    // read from an existing database file, fresh for a missing or empty one.
    // Null on failure (empty password, iterations below 1, a file too short to
    // hold a salt); see deriveVaultKeyChecked for the reason.
    static std::unique_ptr<SecureMemory::ByteArray> deriveVaultKey(const secure_string& password,
                                                                   const SecureMemory::ByteArray* keyFile,
                                                                   std::int32_t iterations,
                                                                   const std::string& databasePath);
    enum class DeriveError { None, EmptyPassword, BadIterations, ShortFile, KdfFailed };
    static std::unique_ptr<SecureMemory::ByteArray>
    deriveVaultKeyChecked(const secure_string& password, const SecureMemory::ByteArray* keyFile,
                          std::int32_t iterations, const std::string& databasePath, DeriveError& error);

    static VaultOpenResult validateFile(const std::string& databasePath, const SecureMemory::ByteArray* key);
    static VaultOpenResult checkIdentity(sqlite3* db);
    // Throws nlohmann::json::type_error for a missing or non-object vault.json.
    static VaultOpenResult validateVaultFolder(const std::string& folder, const secure_string& password,
                                               const SecureMemory::ByteArray* keyFile);
    static std::int32_t readKdfIterations(const std::string& folder);

    // Gives a fresh connection the raw key and the version-3 cipher settings and
    // proves that the key reads the file. False (with a Debug line under
    // context) when any step fails.
    static bool keyAndProbe(sqlite3* db, const SecureMemory::ByteArray& key, const char* context);
    static int rawKeyLength(const SecureMemory::ByteArray& key);

    // ---- cloud vault location and team vault meta -------------------------
    // Business clouds: 15 Microsoft 365, 16 Google Workspace.
    static nlohmann::json prepareSecondaryVaultMeta(const nlohmann::json& request,
                                                    const std::string& vaultName);
    static std::string getVaultSpace(int cloudId, int syncType);
    // VaultLocationKind: 3 OneDrive, 4 sites, 5 Teams, 6 shared (365), 7 Google Drive,
    // 8 shared drives, 9 chats, 10 shared (Google), 0 none.
    static int cloudKindForLocation(int cloudId, int syncType);
    static int locationKindForRecord(const SecondaryVault::Info& record);
    static nlohmann::json getDriveAndFolderIds(const nlohmann::json& meta, const std::string& syncUrl,
                                               int cloudId);
    static nlohmann::json getVaultLocationInfo(const nlohmann::json& meta);
    static nlohmann::json getCloudVaultLocation(const nlohmann::json& meta);
    // vaultFolder: the vault's folder (ending in "/"); empty: the data root's folder of the vault.
    static nlohmann::json getCloudVaultInfo(const SecondaryVault::Info& record,
                                            const std::string& vaultFolder = "");
    static VaultCreatorInfo getVaultCreatorInfo(const nlohmann::json& request, const nlohmann::json& userInfo,
                                                const std::string& creatorTeamUserId);
    // The strength of the master password that the team's open primary vault
    // keeps for the vault; none when there is no such password.
    static std::optional<PasswordStrength::Result> getVaultPasswordStrength(const std::string& vaultUuid,
                                                                            const std::string& teamId);
    // The mean master-password score of the vaults (0 for a vault without a
    // stored password, 0 for no vaults) and the sum of their identical-password
    // counts in their teams' indexes.
    static std::pair<float, std::int32_t>
    getVaultsSecuritySummary(const std::vector<std::shared_ptr<Vault>>& vaults);
    static nlohmann::json readVaultJson(const std::string& vaultUuid, const std::string& teamId,
                                        const std::string& folder);

    // True for the fixed vault names and for canonical lowercase or uppercase
    // 8-4-4-4-12 uuids: the only vault uuids that may become folder names.
    static bool isSafeVaultUuid(const std::string& uuid);
    static bool isCanonicalUuid(const std::string& text);
};

} // namespace Ovelin
