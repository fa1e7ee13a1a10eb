// The merges of tables that hold secrets sealed with a vault-level or an
// item-level key: password history, the team vault registry and passkeys.
// A secret crossing to the other vault is opened with the source vault's key
// and sealed again with the target's; it never reaches the other database in
// clear and never leaves wiping memory in clear.
#include "sync/Synchronizer.h"

#include "security/Crypto.h"
#include "sync/VaultIdentity.h"
#include "vault/SqlStatement.h"
#include "vault/VaultLog.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <optional>

namespace Ovelin {

namespace {

SyncTable passwordHistoryTable() {
    using K = SyncColumnKind;
    return SyncTable("password_history",
                     {{"uuid", K::Text},
                      {"password", K::NullableBlob},
                      {"created_at", K::Integer},
                      {"domain", K::Text},
                      {"deleted", K::Integer},
                      {"extra", K::Text},
                      {"updated_at", K::Integer}},
                     {"uuid"});
}

SyncTable teamVaultsTable(const std::string& name, bool shared, std::vector<std::string> key) {
    using K = SyncColumnKind;
    std::vector<SyncColumn> columns = {
        {"vault_uuid", K::Text},  {"team_id", K::Text},   {"master_password", K::Blob}, {"key_file", K::Blob},
        {"derived_key", K::Blob}, {"meta_info", K::Text}, {"sync_url", K::Text}};
    if (shared)
        columns.push_back({"permission_scope", K::Integer});
    columns.push_back({"deleted", K::Integer});
    columns.push_back({"updated_at", K::Integer});
    return SyncTable(name, std::move(columns), std::move(key));
}

SyncTable passkeysTable() {
    using K = SyncColumnKind;
    return SyncTable("passkeys",
                     {{"uuid", K::Text},
                      {"item_uuid", K::Text},
                      {"label", K::Text},
                      {"credential_id", K::Text},
                      {"relying_party_id", K::Text},
                      {"relying_party_name", K::Text},
                      {"user_handle", K::Text},
                      {"user_display_name", K::Text},
                      {"private_key", K::Blob},
                      {"key_algorithm", K::Integer},
                      {"type", K::Text},
                      {"counter", K::Integer},
                      {"associated_domains", K::Text},
                      {"created_platform", K::Text},
                      {"created_device", K::Text},
                      {"created_app_version", K::Text},
                      {"last_used_device", K::Text},
                      {"last_used_time", K::Integer},
                      {"created_at", K::Integer},
                      {"updated_at", K::Integer},
                      {"trashed", K::Integer},
                      {"deleted", K::Integer},
                      {"extra1", K::Text},
                      {"extra2", K::Text},
                      {"extra3", K::Text},
                      {"hmac_secret_with_uv", K::NullableBlob},
                      {"hmac_secret_without_uv", K::NullableBlob}},
                     {"uuid"});
}

constexpr const char* kPasskeySecrets[] = {"private_key", "hmac_secret_with_uv", "hmac_secret_without_uv"};

std::vector<std::string> sortedUuids(sqlite3* db, const char* table, const char* context) {
    std::vector<std::string> uuids;
    SqlStatement select(db, std::string("SELECT uuid FROM ") + table + ";");
    if (!select.ok())
        vaultDebug(context, sqlite3_errmsg(db));
    while (select.step())
        uuids.push_back(select.text(0));
    std::sort(uuids.begin(), uuids.end());
    return uuids;
}

std::unique_ptr<SecureMemory::ByteArray> itemKeyOf(sqlite3* db, const std::string& itemUuid) {
    SqlStatement select(db, "select key from item where uuid=?;");
    select.bind(1, itemUuid);
    if (!select.ok() || !select.step() || select.blobLength(0) <= 0)
        return nullptr;
    return std::make_unique<SecureMemory::ByteArray>(select.blobData(0), select.blobLength(0));
}

bool meta(const SyncTable& table, SyncRow& row, const char* context) {
    const std::string text = table.text(row, "meta_info");
    nlohmann::json value = nlohmann::json::object();
    if (!text.empty()) {
        value = nlohmann::json::parse(text, nullptr, false);
        if (value.is_discarded()) {
            vaultDebug(context,
                       "meta_info is not JSON; the row is not copied:", table.text(row, "vault_uuid"));
            return false;
        }
    }
    table.setText(row, "meta_info", value.dump());
    return true;
}

} // namespace

// ---- password history ----------------------------------------------------------

int Synchronizer::syncPasswordHistoryTable() {
    static constexpr const char* kContext = "Ovelin::Synchronizer::syncPasswordHistoryTable";
    SyncTable table = passwordHistoryTable();
    if (!table.restrictTo(db(0), db(1)))
        return kNothingWritten;
    const std::vector<std::string> uuids[2] = {
        sortedUuids(db(0), "password_history", "getAllPasswordHistoryUUIDs"),
        sortedUuids(db(1), "password_history", "getAllPasswordHistoryUUIDs")};
    const VaultIdentity identities[2] = {VaultIdentity::read(db(0)), VaultIdentity::read(db(1))};
    if (!identities[0].hasKey() || !identities[1].hasKey())
        return kFailed;
    const bool sameIdentity = identities[0].sync_uuid == identities[1].sync_uuid;

    // The password is sealed with the holding vault's identity key and the
    // row's uuid; a deleted entry keeps its blob as it is.
    auto resealToward = [&](SyncRow& row, int from) {
        if (table.integer(row, "deleted") == 1 || sameIdentity)
            return true;
        const std::string uuid = table.text(row, "uuid");
        secure_string resealed;
        if (!reseal(table.bytes(row, "password"), identities[from], uuid, identities[1 - from], uuid,
                    resealed))
            return false;
        table.setBytes(row, "password", std::move(resealed));
        return true;
    };

    bool changed[2] = {false, false};
    for (int from = 0; from < 2; ++from) {
        std::vector<std::string> only;
        std::set_difference(uuids[from].begin(), uuids[from].end(), uuids[1 - from].begin(),
                            uuids[1 - from].end(), std::back_inserter(only));
        if (only.empty())
            continue;
        for (const std::string& uuid : only) {
            std::optional<SyncRow> row = table.readRow(db(from), {uuid}, "getPasswordHistoryRowsForUUIDs");
            if (!row)
                continue;
            if (!resealToward(*row, from))
                return kFailed;
            table.insertRow(db(1 - from), *row, "addPasswordHistoryRow");
        }
        changed[1 - from] = true;
    }
    std::vector<std::string> both;
    std::set_intersection(uuids[0].begin(), uuids[0].end(), uuids[1].begin(), uuids[1].end(),
                          std::back_inserter(both));
    for (auto uuid = both.rbegin(); uuid != both.rend(); ++uuid) {
        std::optional<SyncRow> rows[2] = {table.readRow(db(0), {*uuid}, "getPasswordHistoryRowsForUUIDs"),
                                          table.readRow(db(1), {*uuid}, "getPasswordHistoryRowsForUUIDs")};
        if (!rows[0] || !rows[1])
            continue;
        const auto times = std::make_pair(static_cast<std::uint64_t>(table.integer(*rows[0], "updated_at")),
                                          static_cast<std::uint64_t>(table.integer(*rows[1], "updated_at")));
        if (times.first == times.second)
            continue;
        const int from = times.first > times.second ? 0 : 1;
        if (!resealToward(*rows[from], from))
            return kFailed;
        const bool updated = table.updateRow(db(1 - from), *rows[from], "updatePasswordHistoryRow");
        vaultDebug(kContext, "update:", updated ? "1" : "0");
        changed[1 - from] = true;
    }
    return codeFor(changed[0], changed[1]);
}

// ---- team vault registry ---------------------------------------------------------

int Synchronizer::syncTeamSecondaryVaultsTable() {
    return syncTeamVaults("Ovelin::Synchronizer::syncTeamSecondaryVaultsTable", "team_secondary_vaults", false);
}

int Synchronizer::syncTeamSharedVaultsTable() {
    return syncTeamVaults("Ovelin::Synchronizer::syncTeamSharedVaultsTable", "team_shared_vaults", true);
}

int Synchronizer::syncTeamVaults(const char* context, const char* name, bool shared) {
    const VaultIdentity identities[2] = {VaultIdentity::read(db(0)), VaultIdentity::read(db(1))};
    if (!identities[0].hasKey() || !identities[1].hasKey())
        return kFailed;
    // Both registries are created on both sides, whichever one is merged.
    for (const char* table : {"team_shared_vaults", "team_secondary_vaults"}) {
        SyncTable::copySchemaIfMissing(db(0), db(1), table);
        SyncTable::copySchemaIfMissing(db(1), db(0), table);
    }
    SyncTable reader = teamVaultsTable(name, shared, {"vault_uuid"});
    SyncTable writer = teamVaultsTable(name, shared, {"vault_uuid", "team_id"});
    if (!reader.restrictTo(db(0), db(1)) || !writer.restrictTo(db(0), db(1)))
        return kNothingWritten;

    // The credentials are sealed with the holding vault's identity key and
    // its identity uuid; they are sealed again even when both vaults share
    // one identity.
    auto prepare = [&](SyncRow& row, int from) {
        const VaultIdentity& source = identities[from];
        const VaultIdentity& target = identities[1 - from];
        for (const char* column : {"master_password", "key_file", "derived_key"}) {
            const secure_string& sealed = reader.bytes(row, column);
            if (sealed.empty())
                continue;
            secure_string resealed;
            if (!reseal(sealed, source, source.sync_uuid, target, target.sync_uuid, resealed)) {
                vaultDebug(
                    shared ? "addOrUpdateSharedVaultsRow" : "addOrUpdateSecondaryVaultsRow",
                    "a credential could not be sealed for the other vault:", reader.text(row, "vault_uuid"));
                return false;
            }
            reader.setBytes(row, column, std::move(resealed));
        }
        return meta(reader, row, context);
    };

    const std::string listQuery = std::string("SELECT vault_uuid, updated_at FROM ") + name;
    return listMerge(
        context, listQuery, 1,
        [&](const ListEntry& first, const ListEntry& second, int newer) {
            if (newer < 0)
                return 0;
            std::optional<SyncRow> row =
                reader.readRow(db(newer), (newer == 0 ? first : second).key, context);
            if (row && prepare(*row, newer)) {
                const bool written = writer.updateRow(db(1 - newer), *row, context);
                vaultDebug(context, "update:", written ? "1" : "0");
            }
            return newer == 0 ? 2 : 1;
        },
        [&](const ListEntry& entry, int side) {
            std::optional<SyncRow> row = reader.readRow(db(side), entry.key, context);
            if (row && prepare(*row, side))
                writer.insertRow(db(1 - side), *row, context);
            return true;
        });
}

// ---- passkeys ----------------------------------------------------------------------

int Synchronizer::syncPasskeysTable() {
    static constexpr const char* kContext = "addPasskeyFieldRows";
    SyncTable::copySchemaIfMissing(db(0), db(1), "passkeys");
    SyncTable::copySchemaIfMissing(db(1), db(0), "passkeys");
    SyncTable table = passkeysTable();
    if (!table.restrictTo(db(0), db(1)))
        return kNothingWritten;

    struct Passkey {
        SyncRow row;
        // False when a stored secret did not open: such a row is never
        // written over the other vault's copy, which would lose the key.
        bool readable = true;
    };
    using PasskeyMap = std::map<std::string, Passkey>;
    PasskeyMap rows[2];
    for (int side = 0; side < 2; ++side) {
        bool ok = false;
        std::vector<SyncRow> all = table.readAll(db(side), ok, "getPasskeyFieldRows");
        if (!ok)
            return kFailed;
        for (SyncRow& row : all) {
            Passkey passkey{std::move(row)};
            const std::string itemUuid = table.text(passkey.row, "item_uuid");
            const auto key = itemKeyOf(db(side), itemUuid);
            for (const char* column : kPasskeySecrets) {
                const secure_string& sealed = table.bytes(passkey.row, column);
                if (sealed.empty())
                    continue;
                std::unique_ptr<SecureMemory::ByteArray> plain;
                if (key)
                    plain = Crypto::decrypt(sealed.data(), sealed.size(), key->data,
                                            static_cast<std::uint64_t>(key->length), itemUuid.c_str(), false);
                if (!plain || plain->length < 1) {
                    passkey.readable = false;
                    table.setBytes(passkey.row, column, secure_string());
                    continue;
                }
                table.setBytes(passkey.row, column,
                               secure_string(reinterpret_cast<const char*>(plain->data),
                                             static_cast<std::size_t>(plain->length)));
            }
            const std::string uuid = table.text(passkey.row, "uuid");
            rows[side].insert_or_assign(uuid, std::move(passkey));
        }
    }

    // A newer row wins; the use counter travels to the side with the lower
    // count, with the device and time of that last use.
    auto takeUse = [&](SyncRow& into, const SyncRow& from) {
        table.setInteger(into, "counter", table.integer(from, "counter"));
        table.setText(into, "last_used_device", table.text(from, "last_used_device"));
        table.setInteger(into, "last_used_time", table.integer(from, "last_used_time"));
    };
    auto collect = [&](PasskeyMap& source, const PasskeyMap& other) {
        PasskeyMap changes;
        for (auto& [uuid, s] : source) {
            auto o = other.find(uuid);
            if (o == other.end()) {
                changes.emplace(uuid, s);
                continue;
            }
            const auto sTime = static_cast<std::uint64_t>(table.integer(s.row, "updated_at"));
            const auto oTime = static_cast<std::uint64_t>(table.integer(o->second.row, "updated_at"));
            const std::int64_t sCounter = table.integer(s.row, "counter");
            const std::int64_t oCounter = table.integer(o->second.row, "counter");
            if (sTime > oTime) {
                if (oCounter > sCounter)
                    takeUse(s.row, o->second.row);
                changes.emplace(uuid, s);
            } else if (oCounter < sCounter) {
                Passkey raised = o->second;
                takeUse(raised.row, s.row);
                changes.emplace(uuid, std::move(raised));
            }
        }
        return changes;
    };
    PasskeyMap changes[2];
    changes[0] = collect(rows[1], rows[0]);
    changes[1] = collect(rows[0], rows[1]);

    for (int to = 0; to < 2; ++to) {
        for (auto& [uuid, passkey] : changes[to]) {
            if (!passkey.readable) {
                vaultDebug(kContext, "a passkey whose secrets did not open is not copied:", uuid);
                continue;
            }
            const std::string itemUuid = table.text(passkey.row, "item_uuid");
            const auto key = itemKeyOf(db(to), itemUuid);
            bool sealedAll = true;
            for (const char* column : kPasskeySecrets) {
                const secure_string& plain = table.bytes(passkey.row, column);
                if (plain.empty())
                    continue;
                std::unique_ptr<SecureMemory::ByteArray> sealed;
                if (key)
                    sealed = Crypto::encrypt(plain.data(), plain.size(), key->data,
                                             static_cast<std::uint64_t>(key->length), itemUuid.c_str());
                if (!sealed || !sealed->hasBytes()) {
                    sealedAll = false;
                    break;
                }
                table.setBytes(passkey.row, column,
                               secure_string(reinterpret_cast<const char*>(sealed->data),
                                             static_cast<std::size_t>(sealed->length)));
            }
            if (!sealedAll) {
                vaultDebug(kContext, "no key of the passkey's item in the target vault; not copied:", uuid);
                continue;
            }
            if (!table.replaceRow(db(to), passkey.row, kContext))
                return kFailed;
        }
    }
    return codeFor(!changes[0].empty(), !changes[1].empty());
}

} // namespace Ovelin
