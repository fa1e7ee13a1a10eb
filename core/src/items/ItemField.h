#pragma once

#include "items/FieldHistoryEntry.h"
#include "security/SecureMemory.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Ovelin {

class TemplateField;

// One field of an item. Values and hashes live only in wiping memory; a
// constructed field never holds a null value or hash.
class ItemField {
public:
    // An empty, invalid field: what the item look-ups answer for "none".
    ItemField();
    ItemField(const std::string& itemUuid, std::int32_t uid, const std::string& label,
              const std::string& type, std::unique_ptr<secure_string>&& value, std::int32_t deleted,
              std::int32_t sensitive, std::int32_t historical, std::int64_t updatedAt,
              std::int64_t valueUpdatedAt, std::int32_t orde, std::int32_t wearable, std::int64_t expiry,
              std::int32_t excluded);
    // A deep copy for another item: fresh times, no strength or breach state.
    ItemField(const ItemField& source, const std::string& newItemUuid);
    // A new, empty field laid out by a template.
    ItemField(const TemplateField& templateField, const std::string& itemUuid);
    ItemField(const ItemField&) = delete;
    ItemField& operator=(const ItemField&) = delete;

    bool isValid() const { return valid; }
    bool isPasswordType() const;
    static bool isPasswordType(const std::string& type);
    bool isWebFormField() const { return item_field_uid >= 4001 && item_field_uid <= 4998; }
    // First two UTF-16 code units of a password value, back in UTF-8.
    std::string getInitial() const;
    void parseExtraJSON(const std::string& extra);
    std::string extraToJSON() const;
    // The same text, under the name the store's writers use.
    std::string extraToJSONText() const { return extraToJSON(); }
    bool isValueChanged() const { return valueChanged; }
    void setValueChanged(bool changed) { valueChanged = changed; }
    std::int64_t getPwnedCheckTime() const { return pwned_check_time; }
    void setPwnedCheckTime(std::int64_t time) { pwned_check_time = time; }
    const secure_string& getValue() const { return *value; }
    // Takes over the new value; the old buffer is wiped.
    void setValue(std::unique_ptr<secure_string>&& newValue);

    // History: newest first.
    void addHistoryEntry(std::unique_ptr<FieldHistoryEntry>&& entry);
    // Appends the entries of the stored form; never throws for bad text.
    void readHistoryFromJSON(const std::unique_ptr<secure_string>& text,
                             const std::unique_ptr<SecureMemory::ByteArray>& itemKey);
    void historyToStorageJSON(std::unique_ptr<secure_string>& out,
                              const std::unique_ptr<SecureMemory::ByteArray>& itemKey) const;
    // The stored form as a new secure string: empty when no entry could be sealed.
    std::unique_ptr<secure_string>
    historyToEncryptedJSON(const std::unique_ptr<SecureMemory::ByteArray>& itemKey) const {
        std::unique_ptr<secure_string> out;
        historyToStorageJSON(out, itemKey);
        return out;
    }
    nlohmann::json historyToJSON(bool encrypt) const;
    bool restoreHistoryEntry(int index);

    // The value change of every value operation: history (when the field keeps
    // it and, unless recordEmpty, the old value is not empty), times and marks.
    // False when the value was already equal.
    bool changeValue(const std::string& newValue, std::int64_t time, bool recordEmpty);

    std::vector<std::unique_ptr<FieldHistoryEntry>> history;
    std::string item_uuid;
    std::int32_t item_field_uid = 0;
    std::string label;
    std::string type;
    std::unique_ptr<secure_string> value;
    std::unique_ptr<secure_string> hash;
    std::int32_t deleted = 0;
    std::int32_t sensitive = 0;
    std::int32_t historical = 1;
    std::int64_t updated_at = 0;
    std::int64_t value_updated_at = 0;
    std::int32_t orde = 0;
    std::int32_t wearable = 0;
    std::int64_t expiry = 0;
    std::int32_t excluded = 0;
    std::int64_t pwned_check_time = 0;
    std::int32_t strength = 0;
    bool modified = false;
    bool valueChanged = false;
    std::string form_id;
    bool valid = false;
    bool isVaultPassword = false;
    std::int64_t non_compliant_check_time = 0;
    std::int32_t non_compliant = 0;
};

} // namespace Ovelin
