#pragma once

#include "items/NonComplianceUpdate.h"
#include "vault/IVaultManager.h"

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Ovelin {

class Vault;

// The index of identical passwords of one team: one row per live password
// field of every vault of the team (vault, item, field, the password's hash and
// initial). Every vault owns one instance, but only the instance of the team's
// primary vault is ever written or read: its database holds the rows of all the
// team's vaults, so a password shared between two vaults of a team is found
// with one statement.
//
// Nothing here throws on a database failure: the operation logs the database's
// error text at Debug level and answers false, an empty (or partial) map or 0.
class IdenticalPasswords : public IVaultManager {
public:
    // One password field: vault uuid, item uuid, field uid, hash, initial (the
    // column order of the table).
    using Info = IdenticalPasswordInfo;

    // One identical entry of a vault. Two entries are equal when all three
    // texts are.
    struct Identical {
        std::string item_uuid;
        std::string initial;
        std::string hash;
        bool operator==(const Identical& other) const {
            return item_uuid == other.item_uuid && initial == other.initial && hash == other.hash;
        }
    };
    struct IdenticalHasher {
        std::size_t operator()(const Identical& entry) const {
            return std::hash<std::string>()(entry.item_uuid) ^ std::hash<std::string>()(entry.hash);
        }
    };
    using IdenticalSet = std::unordered_set<Identical, IdenticalHasher>;
    // vault uuid -> the vault's entries whose hash occurs more than once.
    using Details = std::unordered_map<std::string, IdenticalSet>;

    // Settings keys (team "local"): the per-vault stamp of the last write, and
    // the program-wide version of the index.
    static constexpr const char* kLastUpdatePrefix = "LASTUPDATE:";
    static constexpr const char* kVersionKey = "identical_version_info_key";
    static constexpr int kCurrentVersion = 5;

    explicit IdenticalPasswords(Vault* vault);
    ~IdenticalPasswords() override;

    bool clear_identical();
    Details getIdenticalPasswordsForVault(const std::string& vaultUuid);
    Details getIdenticalPasswordsForVaults(const std::vector<std::string>& vaultUuids);
    // Distinct (item, initial, hash) entries of the vault whose hash occurs at
    // least twice inside the vault; 0 when none or the read failed.
    std::int32_t getIdenticalPasswordCount(const std::string& vaultUuid);

    // Writes (replaces) the rows and stamps every vault a row was written for.
    bool identical_fill_passwords(const std::vector<Info>& infos);
    bool remove_from_identical(const std::string& vaultUuid);
    bool remove_from_identical(const std::string& vaultUuid, const std::vector<std::string>& itemUuids);
    // Removes the rows of the given fields (hash and initial are not used) and
    // stamps every vault a row was removed for.
    bool remove_from_identical(const std::vector<Info>& infos);

    // Brings the rows of one vault of the team up to date: only the items
    // changed since the vault's stamp, or all of them with force.
    bool updateForVault(Vault& target, bool force);
    bool updateForVault(const std::shared_ptr<Vault>& target, bool force);
    // Rebuilds the whole index once, when the stored version is not current.
    bool migrateIfRequired(const std::vector<std::shared_ptr<Vault>>& vaults);

private:
    Details get_identical_passwords_details(const std::vector<std::string>& vaultUuids);
    bool writeRows(const std::vector<Info>& infos, const char* sql, int columns, const char* errorMessage);
};

// The identical passwords of one vault, as the index of its team's primary
// vault records them; 0 when the team has no primary vault.
std::int32_t vaultIdenticalPasswordCount(const std::shared_ptr<Vault>& vault);

} // namespace Ovelin
