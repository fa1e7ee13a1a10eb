#include "vault/VaultInfoRegistry.h"

#include "security/Crypto.h"
#include "utils/DateUtils.h"
#include "vault/IdentitySeal.h"
#include "vault/SqlStatement.h"
#include "vault/Vault.h"
#include "vault/VaultLog.h"
#include "vault/VaultTypes.h"

namespace Ovelin {

namespace {
constexpr const char* kContext = "VaultInfoManager";
}

VaultInfoRegistry::VaultInfoRegistry(Vault* owner, const VaultInfoSql& statements, std::string host,
                                     std::string team, std::string identity,
                                     std::shared_ptr<SecureMemory::ByteArray> key, bool isEnabled)
    : IVaultManager(owner), sql(statements), hostUuid(std::move(host)), teamId(std::move(team)),
      identityUuid(std::move(identity)), identityKey(std::move(key)), enabled(isEnabled) {}

bool VaultInfoRegistry::isHostPrimary() const {
    return hostUuid == VaultIds::kLocalPrimary || hostUuid == VaultIds::kTeamPrimary;
}

bool VaultInfoRegistry::runCreate(const char* statement, const char* message) {
    bool ok = true;
    std::string error;
    vault->executeWrite([&](sqlite3* db) {
        if (!SqlStatement::execute(db, statement)) {
            ok = false;
            error = sqlite3_errmsg(db);
        }
    });
    if (!ok) {
        lastError = error;
        vaultDebug(kContext, message, error);
    }
    return ok;
}

bool VaultInfoRegistry::storeRow(const std::string& vaultUuid, const secure_string& masterPassword,
                                 const SecureMemory::ByteArray* derivedKey,
                                 const SecureMemory::ByteArray* keyFile, int permissionScope,
                                 bool bindScope) {
    if (vaultUuid.empty())
        return false;
    if (!isHostPrimary() && vaultUuid != hostUuid && vaultUuid != VaultIds::kSync)
        return false;

    auto mp = IdentitySeal::sealText(identityKey.get(), identityUuid, masterPassword);
    auto key = IdentitySeal::sealBytes(identityKey.get(), identityUuid, derivedKey);
    auto kf = IdentitySeal::sealBytes(identityKey.get(), identityUuid, keyFile);

    const auto now = static_cast<std::int64_t>(currentTimeSeconds());
    bool ok = false;
    std::string error;
    vault->executeWrite(
        [&](sqlite3* db) {
            SqlStatement insert(db, sql.insert);
            insert.bind(1, vaultUuid);
            IdentitySeal::bind(insert, 2, mp);
            IdentitySeal::bind(insert, 3, kf);
            IdentitySeal::bind(insert, 4, key);
            if (bindScope)
                insert.bind(5, permissionScope);
            else
                insert.bind(5, 0).bind(6, now);
            ok = insert.run();
            if (!ok)
                error = insert.errorMessage();
        },
        true);
    if (!error.empty()) {
        lastError = error;
        vaultDebug(kContext, "Error while preparing/executing query of adding vault uuid.", error);
    }
    return ok;
}

int VaultInfoRegistry::readSealed(const char* statementText, const std::string& vaultUuid,
                                  bool bindDeletedFirst, std::unique_ptr<SecureMemory::ByteArray>& out) {
    int state = 0;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db, statementText);
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        if (bindDeletedFirst)
            select.bind(1, 0).bind(2, vaultUuid);
        else
            select.bind(1, vaultUuid);
        while (select.step()) {
            state = 1;
            out.reset();
            const int length = select.blobLength(0);
            if (length <= static_cast<int>(Crypto::kTagLength) || !identityKey)
                continue;
            auto plain =
                Crypto::decrypt(select.blobData(0), static_cast<std::uint64_t>(length), identityKey->data,
                                static_cast<std::uint64_t>(identityKey->length), identityUuid.c_str(), true);
            if (plain && plain->length > 0) {
                out = std::move(plain);
                state = 2;
            }
        }
    });
    if (!error.empty()) {
        lastError = error;
        vaultDebug(kContext, "Error while preparing query of getting preferences from database.", error);
    }
    return state;
}

std::unique_ptr<secure_string> VaultInfoRegistry::getMPForVault(const std::string& vaultUuid) {
    if (!enabled)
        return nullptr;
    std::unique_ptr<SecureMemory::ByteArray> plain;
    if (readSealed(sql.selectMp, vaultUuid, false, plain) != 2)
        return nullptr;
    return SecureMemory::makeSecureString(reinterpret_cast<const char*>(plain->data));
}

std::unique_ptr<SecureMemory::ByteArray> VaultInfoRegistry::getKeyFileForVault(const std::string& vaultUuid) {
    if (!enabled)
        return std::make_unique<SecureMemory::ByteArray>(nullptr, 0);
    std::unique_ptr<SecureMemory::ByteArray> plain;
    const int state = readSealed(sql.selectKeyFile, vaultUuid, false, plain);
    if (state == 0)
        return std::make_unique<SecureMemory::ByteArray>(nullptr, 0);
    return state == 2 ? std::move(plain) : nullptr;
}

std::unique_ptr<SecureMemory::ByteArray>
VaultInfoRegistry::getDerivedKeyForVault(const std::string& vaultUuid) {
    if (!enabled)
        return nullptr;
    std::unique_ptr<SecureMemory::ByteArray> plain;
    const int state = readSealed(sql.selectKey, vaultUuid, sql.keyBindsDeletedFirst, plain);
    if (state == 0)
        return std::make_unique<SecureMemory::ByteArray>(nullptr, 0);
    return state == 2 ? std::move(plain) : nullptr;
}

std::vector<std::string> VaultInfoRegistry::getSecondaryVaultUUIDs() {
    std::vector<std::string> uuids;
    if (!isHostPrimary())
        return uuids;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db, sql.liveUuids);
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        while (select.step()) {
            std::string uuid = select.text(0);
            if (uuid != VaultIds::kLocalPrimary && uuid != VaultIds::kTeamPrimary)
                uuids.push_back(std::move(uuid));
        }
    });
    if (!error.empty()) {
        lastError = error;
        vaultDebug(kContext, "Error while preparing query of get vault uuids from database.", error);
    }
    return uuids;
}

bool VaultInfoRegistry::removeDerivedKeyForVault(const std::string& vaultUuid) {
    if (!enabled || vaultUuid.empty() || vaultUuid == hostUuid)
        return false;
    if (!isHostPrimary() && vaultUuid != VaultIds::kSync)
        return false;
    const auto now = static_cast<std::int64_t>(currentTimeSeconds());
    bool ok = false;
    std::string error;
    vault->executeWrite([&](sqlite3* db) {
        SqlStatement update(db, sql.remove);
        if (sql.removeBindsTime)
            update.bind(1, now).bind(2, vaultUuid);
        else
            update.bind(1, vaultUuid);
        ok = update.run();
        if (!ok)
            error = update.errorMessage();
    });
    if (!error.empty()) {
        lastError = error;
        vaultDebug(kContext, "Error while preparing/executing query of removing vault uuid.", error);
    }
    return ok;
}

bool VaultInfoRegistry::clearKeysForOtherVaults() {
    if (!enabled || !isHostPrimary())
        return false;
    bool ok = false;
    std::string error;
    vault->executeWrite([&](sqlite3* db) {
        SqlStatement remove(db, sql.clear);
        remove.bind(1, hostUuid);
        ok = remove.run();
        if (!ok)
            error = remove.errorMessage();
    });
    if (!error.empty()) {
        lastError = error;
        vaultDebug(kContext, "Error while preparing/executing query of clearKeysForOtherVaults.", error);
    }
    return ok;
}

} // namespace Ovelin
