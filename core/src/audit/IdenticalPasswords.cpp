#include "audit/IdenticalPasswords.h"

#include "audit/SecurityInspector.h"
#include "security/SecureSettings.h"
#include "utils/DateUtils.h"
#include "vault/SqlStatement.h"
#include "vault/Vault.h"
#include "vault/VaultLog.h"
#include "vault/VaultTeamDirectory.h"

#include <sqlite3.h>

#include <algorithm>
#include <set>
#include <unordered_set>

namespace Ovelin {

namespace {

constexpr const char* kDetailsContext = "Ovelin::IdenticalPasswords::get_identical_passwords_details";
constexpr const char* kFillContext = "Ovelin::IdenticalPasswords::identical_fill_passwords";
constexpr const char* kRemoveContext = "Ovelin::IdenticalPasswords::remove_from_identical";
constexpr const char* kClearContext = "Ovelin::IdenticalPasswords::clear_identical";

// Item uuids bound per statement: far below SQLite's parameter limit, so a
// vault with many changed items never makes a statement fail to prepare.
constexpr std::size_t kSlice = 500;

std::vector<std::string> withoutDuplicates(const std::vector<std::string>& texts) {
    std::vector<std::string> unique;
    unique.reserve(texts.size());
    std::unordered_set<std::string> seen;
    for (const auto& text : texts)
        if (seen.insert(text).second)
            unique.push_back(text);
    return unique;
}

std::string stampKey(const std::string& vaultUuid) {
    return std::string(IdenticalPasswords::kLastUpdatePrefix) + vaultUuid;
}

// Stamps are kept for the vault under the personal team, whatever the vault's
// team is; a failed write only costs a larger refresh later.
void stampVaults(const std::set<std::string>& vaultUuids) {
    if (vaultUuids.empty())
        return;
    const std::uint64_t now = currentTimeSeconds();
    for (const auto& uuid : vaultUuids)
        SecureSettings::instance().setUInt64ValueForKey(stampKey(uuid), now, uuid,
                                                        SecureSettings::kLocalTeam);
}

// A write that actually reached the database: the vault is open and accepts
// writes. The vault access runs nothing otherwise and the caller cannot tell.
bool writable(Vault& vault) {
    return vault.isOpen() && !vault.isReadOnly();
}

} // namespace

IdenticalPasswords::IdenticalPasswords(Vault* vault) : IVaultManager(vault) {}

IdenticalPasswords::~IdenticalPasswords() = default;

// ---- reads --------------------------------------------------------------------------

IdenticalPasswords::Details
IdenticalPasswords::get_identical_passwords_details(const std::vector<std::string>& vaultUuids) {
    Details details;
    if (vaultUuids.empty())
        return details;
    const std::string list = SqlStatement::placeholders(vaultUuids.size());
    // The hashes that occur more than once among the listed vaults' rows; an
    // empty hash is never a password.
    const std::string sql = "SELECT DISTINCT vault_uuid, item_uuid, initial, hash FROM identical_passwords "
                            "WHERE vault_uuid IN (" +
                            list +
                            ") AND hash IN (SELECT hash FROM identical_passwords WHERE vault_uuid IN (" +
                            list + ") AND hash != '' GROUP BY hash HAVING COUNT(*) > 1)";
    vaultDebug(kDetailsContext, sql);

    std::string error;
    DBReader<Vault>::readerTarget->executeRead([&](sqlite3* db) {
        SqlStatement select(db, sql);
        select.bindTexts(1, vaultUuids).bindTexts(static_cast<int>(vaultUuids.size()) + 1, vaultUuids);
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        while (select.step())
            details[select.text(0)].insert(Identical{select.text(1), select.text(2), select.text(3)});
        if (!select.done())
            error = select.errorMessage();
    });
    if (!error.empty())
        vaultDebug(kDetailsContext,
                   "Error while preparing/executing query of get identical passwords details.", error);
    return details;
}

IdenticalPasswords::Details IdenticalPasswords::getIdenticalPasswordsForVault(const std::string& vaultUuid) {
    return get_identical_passwords_details({vaultUuid});
}

IdenticalPasswords::Details
IdenticalPasswords::getIdenticalPasswordsForVaults(const std::vector<std::string>& vaultUuids) {
    return get_identical_passwords_details(withoutDuplicates(vaultUuids));
}

std::int32_t IdenticalPasswords::getIdenticalPasswordCount(const std::string& vaultUuid) {
    std::size_t count = 0;
    for (const auto& [vault, entries] : getIdenticalPasswordsForVault(vaultUuid))
        count += entries.size();
    return static_cast<std::int32_t>(count);
}

// ---- writes -------------------------------------------------------------------------

bool IdenticalPasswords::writeRows(const std::vector<Info>& infos, const char* sql, int columns,
                                   const char* errorMessage) {
    if (infos.empty())
        return true;
    std::string error;
    bool allDone = true;
    std::set<std::string> written;
    DBWriter<Vault>::writerTarget->executeWrite([&](sqlite3* db) {
        SqlStatement statement(db, sql);
        if (!statement.ok()) {
            error = statement.errorMessage();
            allDone = false;
            return;
        }
        // One transaction for the whole list: a vault's full refresh writes
        // thousands of rows. The rows that finish are kept even when a later
        // one fails.
        const bool inTransaction = SqlStatement::execute(db, "BEGIN");
        for (const auto& info : infos) {
            statement.bind(1, info.vaultUuid).bind(2, info.itemUuid).bind(3, info.fieldUid);
            if (columns == 5)
                statement.bind(4, info.hash).bind(5, info.initial);
            if (statement.run())
                written.insert(info.vaultUuid);
            else {
                allDone = false;
                error = statement.errorMessage();
            }
            statement.reset();
        }
        if (inTransaction && !SqlStatement::execute(db, "COMMIT")) {
            error = sqlite3_errmsg(db);
            SqlStatement::execute(db, "ROLLBACK");
            written.clear();
            allDone = false;
        }
    });
    if (!error.empty())
        vaultDebug(columns == 5 ? kFillContext : kRemoveContext, errorMessage, error);
    stampVaults(written);
    return allDone;
}

bool IdenticalPasswords::identical_fill_passwords(const std::vector<Info>& infos) {
    return writeRows(infos, "REPLACE INTO identical_passwords VALUES (?,?,?,?,?)", 5,
                     "Error while preparing query for identical fill passwords. ");
}

bool IdenticalPasswords::remove_from_identical(const std::vector<Info>& infos) {
    return writeRows(infos,
                     "DELETE FROM identical_passwords WHERE vault_uuid = ? AND item_uuid = ? AND "
                     "item_field_uid = ?",
                     3, "Error while preparing query for removing from identical. ");
}

bool IdenticalPasswords::remove_from_identical(const std::string& vaultUuid) {
    bool ok = true;
    std::string error;
    DBWriter<Vault>::writerTarget->executeWrite([&](sqlite3* db) {
        SqlStatement remove(db, "DELETE FROM identical_passwords WHERE vault_uuid = ?");
        remove.bind(1, vaultUuid);
        ok = remove.run();
        if (!ok)
            error = remove.errorMessage();
    });
    if (!ok)
        vaultDebug(kRemoveContext, "Error while executing remove from identical for vaultUUID.", error);
    return ok;
}

bool IdenticalPasswords::remove_from_identical(const std::string& vaultUuid,
                                               const std::vector<std::string>& itemUuids) {
    const std::vector<std::string> unique = withoutDuplicates(itemUuids);
    if (unique.empty())
        return true;
    bool ok = true;
    std::string error;
    DBWriter<Vault>::writerTarget->executeWrite([&](sqlite3* db) {
        for (std::size_t start = 0; start < unique.size() && ok; start += kSlice) {
            const std::vector<std::string> slice(
                unique.begin() + static_cast<std::ptrdiff_t>(start),
                unique.begin() + static_cast<std::ptrdiff_t>(std::min(start + kSlice, unique.size())));
            SqlStatement remove(db,
                                "DELETE FROM identical_passwords WHERE vault_uuid = ? AND item_uuid IN (" +
                                    SqlStatement::placeholders(slice.size()) + ")");
            remove.bind(1, vaultUuid).bindTexts(2, slice);
            ok = remove.run();
            if (!ok)
                error = remove.errorMessage();
        }
    });
    if (!ok)
        vaultDebug(kRemoveContext, "Error while executing remove from identical for vaultUUID and itemUUID.",
                   error);
    return ok;
}

bool IdenticalPasswords::clear_identical() {
    bool ok = true;
    std::string error;
    DBWriter<Vault>::writerTarget->executeWrite([&](sqlite3* db) {
        ok = SqlStatement::execute(db, "DELETE FROM identical_passwords");
        if (!ok)
            error = sqlite3_errmsg(db);
    });
    if (!ok)
        vaultDebug(kClearContext, "Error while clearing identical passswords.", error);
    return ok;
}

// ---- whole vaults -------------------------------------------------------------------

bool IdenticalPasswords::updateForVault(const std::shared_ptr<Vault>& target, bool force) {
    return target ? updateForVault(*target, force) : false;
}

bool IdenticalPasswords::updateForVault(Vault& target, bool force) {
    // A closed vault cannot be read: its rows are kept as they are.
    SecurityInspector* inspector = target.securityInspector();
    if (!inspector || !target.isOpen())
        return false;
    const std::string& vaultUuid = target.getUuid();
    const std::uint64_t stamp = SecureSettings::instance().getUInt64ValueForKey(
        stampKey(vaultUuid), 0, vaultUuid, SecureSettings::kLocalTeam);

    std::vector<std::string> changed;
    // A vault that was never indexed gets the full refresh: every item counts
    // as changed, and rows left by items that no longer exist go too.
    if (force || stamp == 0) {
        remove_from_identical(vaultUuid);
    } else {
        changed = withoutDuplicates(inspector->getNewerItemUUIDs(stamp));
        if (changed.empty())
            return true;
        remove_from_identical(vaultUuid, changed);
    }

    std::vector<Info> infos;
    if (changed.empty()) {
        infos = inspector->getPasswordsItemInfo(vaultUuid, {});
    } else {
        for (std::size_t start = 0; start < changed.size(); start += kSlice) {
            const std::vector<std::string> slice(
                changed.begin() + static_cast<std::ptrdiff_t>(start),
                changed.begin() + static_cast<std::ptrdiff_t>(std::min(start + kSlice, changed.size())));
            auto part = inspector->getPasswordsItemInfo(vaultUuid, slice);
            infos.insert(infos.end(), std::make_move_iterator(part.begin()),
                         std::make_move_iterator(part.end()));
        }
    }
    return identical_fill_passwords(infos);
}

bool IdenticalPasswords::migrateIfRequired(const std::vector<std::shared_ptr<Vault>>& vaults) {
    SecureSettings& settings = SecureSettings::instance();
    if (settings.getIntValueForKey(kVersionKey, 0, SecureSettings::kPrimaryVault,
                                   SecureSettings::kLocalTeam) == kCurrentVersion)
        return true;
    // The version is program-wide and never looked at again once stored, so it
    // is stored only after a rebuild that really wrote: a closed or read-only
    // primary vault would run none of the statements and still answer success.
    if (!writable(*DBWriter<Vault>::writerTarget))
        return false;
    bool ok = clear_identical();
    for (const auto& target : vaults) {
        if (!ok)
            break;
        ok = updateForVault(target, true);
    }
    if (!ok)
        return false;
    return settings.setIntValueForKey(kVersionKey, kCurrentVersion, SecureSettings::kPrimaryVault,
                                      SecureSettings::kLocalTeam);
}

std::int32_t vaultIdenticalPasswordCount(const std::shared_ptr<Vault>& vault) {
    if (!vault)
        return 0;
    std::shared_ptr<Vault> primary = VaultTeamDirectory::primaryVault(vault->getTeamId());
    IdenticalPasswords* index = primary ? primary->identicalPasswords() : nullptr;
    return index ? index->getIdenticalPasswordCount(vault->getUuid()) : 0;
}

} // namespace Ovelin
