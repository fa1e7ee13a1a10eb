#include "audit/AuditQuery.h"
#include "audit/SecurityInspector.h"
#include "commands/entities/GeneratorProcessor.h"
#include "commands/entities/PasswordStrength.h"
#include "items/Item.h"
#include "items/ItemManager.h"
#include "items/ItemSql.h"
#include "items/ItemStoreServices.h"
#include "vault/SqlStatement.h"
#include "vault/Vault.h"

#include <algorithm>
#include <map>
#include <utility>

namespace Ovelin {

namespace {

constexpr const char* kContext = "SecurityInspector";

constexpr const char* kUserDict =
    "select value from itemfield where item_uuid=? and  deleted=0 and (type='username' or type = 'email' or "
    "type = 'phone');";

// Rated fields of the current algorithm (or an older one); compromised (-2)
// and never rated (-1) fields are left to their own owners.
constexpr const char* kRatedPasswords =
    "SELECT item_uuid, item_field_uid, value, strength FROM itemfield WHERE algo_version <= ? AND "
    "algo_version > 0 AND strength >= 0 AND deleted = 0 AND value != '' AND type LIKE '%password' AND "
    "excluded = 0";

constexpr const char* kUpdateStrength =
    "UPDATE itemfield SET strength = ? WHERE item_uuid = ? AND item_field_uid = ?";

constexpr const char* kUpdateFailed = "Error preparing/executing query of updating strength of password.";

struct RatedField {
    std::string itemUuid;
    std::int32_t uid = 0;
    std::string sealed;
    std::int32_t strength = 0;
};

bool updateStrengthUnlocked(sqlite3* db, const std::string& itemUuid, std::int32_t uid, std::int32_t strength,
                            std::string& error) {
    SqlStatement update(db, kUpdateStrength);
    update.bind(1, strength).bind(2, itemUuid).bind(3, uid);
    if (update.run())
        return true;
    error = update.errorMessage();
    return false;
}

} // namespace

std::vector<std::string> SecurityInspector::getUserDictForItem(const std::string& itemUuid) const {
    std::vector<std::string> words;
    AuditQuery query(vault);
    const bool ok = query.run(
        kUserDict, [&](SqlStatement& statement) { statement.bind(1, itemUuid); },
        [&](SqlStatement& row) { words.push_back(row.text(0)); }, nullptr, nullptr);
    if (!ok)
        words.clear();
    return words;
}

bool SecurityInspector::updateItemFieldStrength(const std::string& itemUuid, std::int32_t itemFieldUid,
                                                std::int32_t strength) const {
    bool updated = false;
    std::string error;
    write(
        [&](sqlite3* db) { updated = updateStrengthUnlocked(db, itemUuid, itemFieldUid, strength, error); });
    if (!error.empty())
        ItemSql::logDebug(kContext, {kUpdateFailed, error});
    return updated;
}

bool SecurityInspector::recalculatePasswordsStrength() {
    std::vector<RatedField> fields;
    AuditQuery query(vault);
    if (!query.run(
            kRatedPasswords, [](SqlStatement& statement) { statement.bind(1, kCurrentAlgoVersion); },
            [&](SqlStatement& row) {
                fields.push_back({row.text(0), row.integer(1), row.text(2), row.integer(3)});
            },
            kContext, nullptr))
        return false;

    // Each item's key and words are read once, however many passwords it has.
    struct ItemContext {
        std::unique_ptr<SecureMemory::ByteArray> key;
        std::vector<std::string> words;
    };
    std::map<std::string, ItemContext> items;
    for (const auto& field : fields)
        items.try_emplace(field.itemUuid);
    for (auto& [uuid, context] : items) {
        context.words = getUserDictForItem(uuid);
        context.key = getEncryptionKeyForItem(uuid);
    }

    std::map<std::pair<std::string, std::int32_t>, std::int32_t> updates;
    for (const auto& field : fields) {
        const ItemContext& context = items[field.itemUuid];
        if (!context.key || !context.key->hasBytes())
            continue;
        // A value that does not open with the item's key keeps its stored strength.
        const auto password = ItemSql::openHex(field.sealed, context.key.get(), field.itemUuid);
        if (!password)
            continue;
        const auto result = PasswordStrength::evaluate(password.get(), context.words, getTeamId(), false);
        if (result && result->score != field.strength)
            updates[{field.itemUuid, field.uid}] = result->score;
    }
    if (updates.empty())
        return true;

    // One exclusive hold from the first update to the commit: no statement of
    // another thread may fall inside the transaction.
    bool ran = false;
    bool allWritten = true;
    std::string error;
    write([&](sqlite3* db) {
        ran = true;
        ItemSql::Transaction transaction(db);
        if (!transaction.began()) {
            error = transaction.beginError();
            allWritten = false;
            return;
        }
        for (const auto& [key, score] : updates) {
            std::string updateError;
            if (!updateStrengthUnlocked(db, key.first, key.second, score, updateError)) {
                ItemSql::logDebug(kContext, {kUpdateFailed, updateError});
                allWritten = false;
            }
        }
        if (!transaction.commit(error))
            allWritten = false;
    });
    if (!error.empty())
        ItemSql::logDebug(kContext, {"Error while updating item field strength.", error});
    return ran && allWritten;
}

std::vector<NonComplianceUpdate> SecurityInspector::getNonComplianceUpdatesForItem(const Item* item) const {
    std::vector<NonComplianceUpdate> verdicts;
    if (!item)
        return verdicts;
    // The rule in force is the one of the item's first web address.
    std::vector<const ItemField*> ordered;
    for (const auto& field : item->fields)
        if (field)
            ordered.push_back(field.get());
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const ItemField* a, const ItemField* b) { return a->orde < b->orde; });
    std::string url;
    for (const ItemField* field : ordered)
        if (field->type == "url" && !field->deleted && field->value && !field->value->empty()) {
            url = field->value->c_str();
            break;
        }
    const auto [domain, rule] = ItemStoreServices::recipeForUrl(url);
    const nlohmann::json input = {{"domain", domain}, {"domain_rule", rule.is_null() ? "{}" : rule.dump()}};
    const std::int64_t checkTime = static_cast<std::int64_t>(now());

    for (const auto& field : item->fields) {
        if (!field || (field->type != "password" && field->type != "ccTxnpassword"))
            continue;
        const secure_string password = field->value ? *field->value : secure_string();
        const nlohmann::json reply = GeneratorProcessor::processPasswordStrength(&password, input);
        bool nonCompliant = false;
        if (reply.is_object()) {
            const auto strength = reply.find("strength");
            if (strength != reply.end() && strength->is_object()) {
                const auto flag = strength->find("non_compliant");
                if (flag != strength->end() && flag->is_boolean())
                    nonCompliant = flag->get<bool>();
            }
        }
        verdicts.push_back({field->item_field_uid, nonCompliant, checkTime});
    }
    return verdicts;
}

void SecurityInspector::updateNonComplianceForAllItems(Vault& target) const {
    ItemManager* store = target.itemManager();
    if (!store)
        return;
    std::unordered_map<std::string, std::vector<NonComplianceUpdate>> patches;
    for (const auto& uuid : store->getItemUUIDsWithPassword()) {
        const auto item = store->getItemForUuid(uuid);
        if (!item)
            continue;
        auto verdicts = getNonComplianceUpdatesForItem(item.get());
        if (!verdicts.empty())
            patches.emplace(uuid, std::move(verdicts));
    }
    store->applyNonCompliancePatches(patches);
}

} // namespace Ovelin
