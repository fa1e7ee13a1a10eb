#include "vault/SharedVaults.h"

#include "security/Crypto.h"
#include "utils/DateUtils.h"
#include "vault/IdentitySeal.h"
#include "vault/SqlStatement.h"
#include "vault/Vault.h"
#include "vault/VaultLog.h"

#include <algorithm>

namespace Ovelin {

namespace {

std::string context(const char* operation) {
    return std::string("Ovelin::SharedVaults::") + operation;
}

} // namespace

SharedVaults::SharedVaults(Vault* owner, const std::string& uuid, const std::string& team,
                           const std::string& identity, std::shared_ptr<SecureMemory::ByteArray> key)
    : IVaultManager(owner), secondary(owner, uuid, team, identity, key),
      shared(owner, uuid, team, identity, key), vaultUuid(uuid), teamId(team), identityUuid(identity),
      identityKey(std::move(key)) {}

bool SharedVaults::createTables() {
    return shared.createTables() && secondary.createTables();
}

bool SharedVaults::isTeamSharedVault(const std::string& uuid) {
    return shared.getVault(uuid, true).has_value();
}

TeamVaultTable& SharedVaults::tableFor(const std::string& uuid) {
    if (isTeamSharedVault(uuid))
        return shared;
    return secondary;
}

bool SharedVaults::saveVaultRecord(const SecondaryVault::Info& record) {
    return record.isShared ? shared.addOrUpdateVault(record) : secondary.addOrUpdateVault(record);
}

bool SharedVaults::updateVaultRecord(const SecondaryVault::Info& record) {
    return tableFor(record.vault_uuid).updateVault(record);
}

std::optional<SecondaryVault::Info> SharedVaults::getVaultRecord(const std::string& uuid,
                                                                 bool excludeDeleted) {
    return tableFor(uuid).getVault(uuid, excludeDeleted);
}

std::vector<SecondaryVault::Info> SharedVaults::getAllVaultRecords() {
    std::vector<SecondaryVault::Info> merged = secondary.getAllVaults();
    for (SecondaryVault::Info& row : shared.getAllVaults()) {
        auto found = std::find_if(merged.begin(), merged.end(), [&](const SecondaryVault::Info& entry) {
            return entry.vault_uuid == row.vault_uuid;
        });
        if (found == merged.end()) {
            merged.push_back(std::move(row));
        } else if (found->deleted != 0 && row.updated_at >= found->updated_at) {
            merged.erase(found);
            merged.push_back(std::move(row));
        }
    }
    return merged;
}

std::vector<std::string> SharedVaults::getAllMountedVaultUUIDs() {
    std::vector<std::string> uuids;
    for (TeamVaultTable* table :
         {static_cast<TeamVaultTable*>(&secondary), static_cast<TeamVaultTable*>(&shared)}) {
        std::string error;
        vault->executeRead([&](sqlite3* db) {
            SqlStatement select(db, std::string("SELECT vault_uuid FROM ") + table->tableName() +
                                        " WHERE deleted = 0;");
            if (!select.ok()) {
                error = select.errorMessage();
                return;
            }
            while (select.step())
                uuids.push_back(select.text(0));
        });
        if (!error.empty())
            vaultDebug(context("getMountedVaultUUIDs").c_str(), error);
    }
    return uuids;
}

std::unordered_map<std::string, std::uint64_t> SharedVaults::getRemovedVaultTimes() {
    std::unordered_map<std::string, std::uint64_t> times;
    for (const SecondaryVault::Info& record : getAllVaultRecords())
        if (record.deleted != 0)
            times.emplace(record.vault_uuid, record.updated_at);
    return times;
}

bool SharedVaults::setVaultPasswordInfo(const std::string& uuid,
                                        const std::unique_ptr<secure_string>& masterPassword,
                                        const std::unique_ptr<SecureMemory::ByteArray>& derivedKey,
                                        const std::unique_ptr<SecureMemory::ByteArray>& keyFile,
                                        bool forceShared) {
    TeamVaultTable& table = forceShared ? static_cast<TeamVaultTable&>(shared) : tableFor(uuid);
    return addOrUpdateVaultPasswordInfo(table, uuid, masterPassword, derivedKey, keyFile);
}

bool SharedVaults::addOrUpdateVaultPasswordInfo(TeamVaultTable& table, const std::string& uuid,
                                                const std::unique_ptr<secure_string>& masterPassword,
                                                const std::unique_ptr<SecureMemory::ByteArray>& derivedKey,
                                                const std::unique_ptr<SecureMemory::ByteArray>& keyFile) {
    if (uuid.empty())
        return false;
    // The local team's primary vault keeps no passwords of other vaults here.
    if (vaultUuid != VaultIds::kTeamPrimary)
        return true;
    auto mp =
        masterPassword ? IdentitySeal::sealText(identityKey.get(), identityUuid, *masterPassword) : nullptr;
    auto kf = IdentitySeal::sealBytes(identityKey.get(), identityUuid, keyFile.get());
    auto dk = IdentitySeal::sealBytes(identityKey.get(), identityUuid, derivedKey.get());
    const std::string sql = std::string("UPDATE ") + table.tableName() +
                            " SET master_password = ?, key_file = ?, derived_key = ?, updated_at = ? WHERE "
                            "vault_uuid = ? AND team_id = ?";
    return runUpdate(
        sql,
        [&](SqlStatement& update) {
            IdentitySeal::bind(update, 1, mp);
            IdentitySeal::bind(update, 2, kf);
            IdentitySeal::bind(update, 3, dk);
            update.bind(4, static_cast<std::int64_t>(currentTimeSeconds())).bind(5, uuid).bind(6, teamId);
        },
        "addOrUpdateVaultPasswordInfo");
}

bool SharedVaults::runUpdate(const std::string& sql, const std::function<void(SqlStatement&)>& binder,
                             const char* operation) {
    bool ok = false;
    std::string error;
    vault->executeWrite([&](sqlite3* db) {
        SqlStatement update(db, sql);
        binder(update);
        ok = update.run();
        if (!ok)
            error = update.errorMessage();
    });
    if (!error.empty()) {
        lastError = error;
        vaultDebug(context(operation).c_str(), error);
    }
    return ok;
}

int SharedVaults::readSecret(TeamVaultTable& table, const char* column, const std::string& uuid,
                             bool firstRowOnly, std::unique_ptr<SecureMemory::ByteArray>& out) {
    int state = 0;
    std::string error;
    const std::string sql =
        std::string("SELECT ") + column + " FROM " + table.tableName() + " WHERE vault_uuid=?";
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db, sql);
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        select.bind(1, uuid);
        while (select.step()) {
            state = 1;
            out.reset();
            const int length = select.blobLength(0);
            if (length > static_cast<int>(Crypto::kTagLength) && identityKey) {
                auto plain = Crypto::decrypt(
                    select.blobData(0), static_cast<std::uint64_t>(length), identityKey->data,
                    static_cast<std::uint64_t>(identityKey->length), identityUuid.c_str(), true);
                if (plain && plain->length > 0) {
                    out = std::move(plain);
                    state = 2;
                }
            }
            if (firstRowOnly)
                break;
        }
    });
    if (!error.empty()) {
        lastError = error;
        vaultDebug(context("getVaultPasswordInfo").c_str(), error);
    }
    return state;
}

VaultPasswordInfo SharedVaults::getVaultPasswordInfo(const std::string& uuid) {
    TeamVaultTable& table = tableFor(uuid);
    std::unique_ptr<SecureMemory::ByteArray> mpBytes;
    std::unique_ptr<secure_string> mp;
    if (readSecret(table, "master_password", uuid, true, mpBytes) == 2)
        mp = SecureMemory::makeSecureString(reinterpret_cast<const char*>(mpBytes->data));
    std::unique_ptr<SecureMemory::ByteArray> kf;
    if (readSecret(table, "key_file", uuid, false, kf) == 0)
        kf = std::make_unique<SecureMemory::ByteArray>(nullptr, 0);
    std::unique_ptr<SecureMemory::ByteArray> dk;
    if (readSecret(table, "derived_key", uuid, false, dk) == 0)
        dk = std::make_unique<SecureMemory::ByteArray>(nullptr, 0);
    return VaultPasswordInfo(std::move(mp), std::move(kf), std::move(dk));
}

std::string SharedVaults::getVaultSyncURL(const std::string& uuid) {
    TeamVaultTable& table = tableFor(uuid);
    std::string url;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db,
                            std::string("SELECT sync_url FROM ") + table.tableName() + " WHERE vault_uuid=?");
        select.bind(1, uuid);
        while (select.step())
            url = select.text(0);
    });
    return url;
}

bool SharedVaults::setVaultSyncURL(const std::string& url, const std::string& uuid) {
    TeamVaultTable& table = tableFor(uuid);
    return runUpdate(
        std::string("UPDATE ") + table.tableName() +
            " SET sync_url = ?, updated_at = ? WHERE vault_uuid = ?;",
        [&](SqlStatement& update) {
            update.bind(1, url).bind(2, static_cast<std::int64_t>(currentTimeSeconds())).bind(3, uuid);
        },
        "updateVaultSyncURL");
}

int SharedVaults::getVaultSyncType(const std::string& uuid) {
    auto record = tableFor(uuid).getVault(uuid, false);
    if (!record)
        return 0;
    const nlohmann::json& meta = record->meta_info;
    if (!meta.is_object() || !meta.contains("teamInfo") || !meta["teamInfo"].is_object())
        return 0;
    const nlohmann::json& team = meta["teamInfo"];
    if (!team.contains("sync_type") || !team["sync_type"].is_number())
        return 0;
    return team["sync_type"].get<int>();
}

std::string SharedVaults::getVaultOwnerEmail(const std::string& uuid) {
    auto record = tableFor(uuid).getVault(uuid, false);
    if (!record || !record->meta_info.is_object())
        return {};
    const nlohmann::json& meta = record->meta_info;
    if (!meta.contains("folderInfo") || !meta["folderInfo"].is_object() || meta["folderInfo"].empty())
        return {};
    const nlohmann::json& folder = meta["folderInfo"];
    if (!folder.contains("owner_details") || !folder["owner_details"].is_object())
        return {};
    const nlohmann::json& owner = folder["owner_details"];
    if (!owner.contains("email") || !owner["email"].is_string())
        return {};
    return owner["email"].get<std::string>();
}

std::pair<bool, bool> SharedVaults::editMeta(const std::string& uuid,
                                             const std::function<int(nlohmann::json& meta)>& edit) {
    TeamVaultTable& table = tableFor(uuid);
    auto record = table.getVault(uuid, false);
    if (!record || record->meta_info.is_null() || record->meta_info.empty() || !record->meta_info.is_object())
        return {false, false};
    // edit: -1 cannot apply, 0 already equal, 1 changed.
    const int outcome = edit(record->meta_info);
    if (outcome < 0)
        return {false, false};
    if (outcome == 0)
        return {true, false};
    const bool saved =
        record->isShared ? shared.addOrUpdateVault(*record) : secondary.addOrUpdateVault(*record);
    return {saved, saved};
}

std::pair<bool, bool> SharedVaults::setVaultChannelInfo(const nlohmann::json& channel,
                                                        const std::string& uuid) {
    return editMeta(uuid, [&](nlohmann::json& meta) {
        if (!meta.contains("ms_team_info") || !meta["ms_team_info"].is_object() ||
            meta["ms_team_info"].empty())
            return -1;
        nlohmann::json& team = meta["ms_team_info"];
        const nlohmann::json current =
            team.contains("channel_info") ? team["channel_info"] : nlohmann::json();
        if (current == channel)
            return 0;
        team["channel_info"] = channel;
        return 1;
    });
}

std::pair<bool, bool> SharedVaults::setVaultFolderId(const std::string& folderId, const std::string& uuid) {
    return editMeta(uuid, [&](nlohmann::json& meta) {
        if (!meta.contains("folderInfo") || !meta["folderInfo"].is_object())
            return -1;
        nlohmann::json& folder = meta["folderInfo"];
        const std::string current =
            folder.contains("id") && folder["id"].is_string() ? folder["id"].get<std::string>() : "";
        if (current == folderId)
            return 0;
        folder["id"] = folderId;
        return 1;
    });
}

std::pair<bool, bool> SharedVaults::setVaultFolderName(const std::string& folderName,
                                                       const std::string& uuid) {
    return editMeta(uuid, [&](nlohmann::json& meta) {
        if (!meta.contains("folderInfo") || !meta["folderInfo"].is_object())
            return -1;
        nlohmann::json& folder = meta["folderInfo"];
        const std::string current =
            folder.contains("ovelin_folder_name") && folder["ovelin_folder_name"].is_string()
                ? folder["ovelin_folder_name"].get<std::string>()
                : "";
        if (current == folderName)
            return 0;
        folder["ovelin_folder_name"] = folderName;
        return 1;
    });
}

std::pair<bool, bool> SharedVaults::setVaultName(const std::string& name, const std::string& uuid) {
    return editMeta(uuid, [&](nlohmann::json& meta) {
        const std::string current = meta.contains("vault_name") && meta["vault_name"].is_string()
                                        ? meta["vault_name"].get<std::string>()
                                        : "";
        if (current == name)
            return 0;
        meta["vault_name"] = name;
        return 1;
    });
}

bool SharedVaults::removeVaultRecord(const std::string& uuid) {
    TeamVaultTable& table = tableFor(uuid);
    return runUpdate(
        std::string("UPDATE ") + table.tableName() +
            " SET master_password = ?, key_file = ?, derived_key = ?, meta_info = '{}', sync_url = '', "
            "deleted = "
            "1, updated_at = ? WHERE vault_uuid = ?;",
        [&](SqlStatement& update) {
            update.bindBlob(1, nullptr, 0).bindBlob(2, nullptr, 0).bindBlob(3, nullptr, 0);
            update.bind(4, static_cast<std::int64_t>(currentTimeSeconds())).bind(5, uuid);
        },
        "removeVault");
}

bool SharedVaults::removeAllVaults() {
    auto removeAll = [&](TeamVaultTable& table) {
        bool ok = true;
        std::string error;
        vault->executeWrite([&](sqlite3* db) {
            SqlStatement update(db,
                                std::string("UPDATE ") + table.tableName() +
                                    " SET master_password = '', key_file = '', derived_key = '', meta_info = "
                                    "'{}', sync_url = '', deleted = 1, updated_at = ?;");
            update.bind(1, static_cast<std::int64_t>(currentTimeSeconds()));
            if (!update.run()) {
                ok = false;
                error = update.errorMessage();
            }
        });
        if (!ok) {
            lastError = error;
            vaultDebug(context("removeAll").c_str(), error);
        }
        return ok;
    };
    if (!removeAll(shared))
        return false;
    return removeAll(secondary);
}

bool SharedVaults::updateAllVaultRecordsTime(std::uint64_t time) {
    auto updateTime = [&](TeamVaultTable& table) {
        return runUpdate(
            std::string("UPDATE ") + table.tableName() + " SET updated_at = ?;",
            [&](SqlStatement& update) { update.bind(1, static_cast<std::int64_t>(time)); },
            "updateAllVaultsTime");
    };
    if (!updateTime(shared))
        return false;
    return updateTime(secondary);
}

} // namespace Ovelin
