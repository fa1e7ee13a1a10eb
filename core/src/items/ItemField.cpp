#include "items/ItemField.h"

#include "foundation/Logger.h"
#include "security/Crypto.h"
#include "security/SecureJson.h"
#include "utils/DateUtils.h"
#include "utils/StringUtils.h"
#include "vault/TemplateField.h"

#include <algorithm>
#include <cstring>

namespace Ovelin {

namespace {

std::int64_t now() {
    return static_cast<std::int64_t>(currentTimeSeconds());
}

std::unique_ptr<secure_string> copySecure(const secure_string& text) {
    return SecureMemory::makeSecureString(text.data(), text.size());
}

} // namespace

ItemField::ItemField()
    : value(SecureMemory::makeSecureString("")), hash(SecureMemory::makeSecureString("")), updated_at(now()),
      value_updated_at(updated_at) {}

ItemField::ItemField(const std::string& itemUuid, std::int32_t uid, const std::string& fieldLabel,
                     const std::string& fieldType, std::unique_ptr<secure_string>&& fieldValue,
                     std::int32_t isDeleted, std::int32_t isSensitive, std::int32_t isHistorical,
                     std::int64_t updatedAt, std::int64_t valueUpdatedAt, std::int32_t order,
                     std::int32_t isWearable, std::int64_t expiryPeriod, std::int32_t isExcluded)
    : item_uuid(itemUuid), item_field_uid(uid), label(fieldLabel), type(fieldType),
      value(fieldValue ? std::move(fieldValue) : SecureMemory::makeSecureString("")),
      hash(SecureMemory::makeSecureString("")), deleted(isDeleted), sensitive(isSensitive),
      historical(isHistorical), updated_at(updatedAt), value_updated_at(valueUpdatedAt), orde(order),
      wearable(isWearable), expiry(expiryPeriod), excluded(isExcluded), valid(true) {}

ItemField::ItemField(const ItemField& source, const std::string& newItemUuid)
    : item_uuid(newItemUuid), item_field_uid(source.item_field_uid), label(source.label), type(source.type),
      value(copySecure(*source.value)), hash(copySecure(*source.hash)), deleted(source.deleted),
      sensitive(source.sensitive), historical(source.historical), updated_at(now()),
      value_updated_at(updated_at), orde(source.orde), wearable(source.wearable), expiry(source.expiry),
      excluded(source.excluded), modified(source.modified), form_id(source.form_id), valid(true),
      non_compliant_check_time(source.non_compliant_check_time), non_compliant(source.non_compliant) {
    history.reserve(source.history.size());
    for (const auto& entry : source.history)
        history.push_back(std::make_unique<FieldHistoryEntry>(*entry->value, entry->updated_at));
}

ItemField::ItemField(const TemplateField& templateField, const std::string& itemUuid)
    : item_uuid(itemUuid), item_field_uid(templateField.uid), label(templateField.label),
      type(templateField.type), value(SecureMemory::makeSecureString("")),
      hash(SecureMemory::makeSecureString("")), sensitive(templateField.sensitive ? 1 : 0), historical(1),
      updated_at(now()), value_updated_at(updated_at), orde(templateField.orde),
      form_id(templateField.formId), valid(true) {}

bool ItemField::isPasswordType(const std::string& fieldType) {
    return StringUtils::endsWith(fieldType, "password");
}

bool ItemField::isPasswordType() const {
    return isPasswordType(type);
}

std::string ItemField::getInitial() const {
    if (!isPasswordType() || value->empty())
        return std::string();
    auto wide = SecureMemory::toSecureWString(value);
    if (!wide)
        return std::string();
    auto head = std::make_unique<secure_wstring>(wide->substr(0, std::min<std::size_t>(2, wide->size())));
    auto utf8 = SecureMemory::toUtf8SecureString(head);
    return utf8 ? std::string(utf8->c_str()) : std::string();
}

void ItemField::parseExtraJSON(const std::string& extra) {
    if (extra.empty() || extra == "0") {
        isVaultPassword = false;
        return;
    }
    try {
        const auto parsed = nlohmann::json::parse(extra);
        isVaultPassword = parsed.value("is_vault_password", false);
    } catch (const std::exception& error) {
        if (Logger::isLevelEnabled(LogLevel::Debug))
            LogMessage(LogLevel::Debug, "Ovelin::ItemField::parseExtraJSON").append(error.what());
    }
}

std::string ItemField::extraToJSON() const {
    if (!isVaultPassword)
        return std::string();
    try {
        nlohmann::json extra = nlohmann::json::object();
        extra["is_vault_password"] = true;
        return extra.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const std::exception&) {
        return std::string();
    }
}

void ItemField::setValue(std::unique_ptr<secure_string>&& newValue) {
    value = newValue ? std::move(newValue) : SecureMemory::makeSecureString("");
}

void ItemField::addHistoryEntry(std::unique_ptr<FieldHistoryEntry>&& entry) {
    history.insert(history.begin(), std::move(entry));
}

void ItemField::readHistoryFromJSON(const std::unique_ptr<secure_string>& text,
                                    const std::unique_ptr<SecureMemory::ByteArray>& itemKey) {
    if (!text || text->empty())
        return;
    try {
        // Entries that were never sealed carry old values in plain text, so the
        // parsed document lives in wiping memory too.
        const auto parsed = secure_json::parse(text->begin(), text->end());
        for (const auto& element : parsed) {
            if (element.is_null())
                continue;
            const secure_string stored = element.value("value", secure_string());
            const auto& time = element.at("updated_at");
            if (!time.is_number())
                throw nlohmann::json::type_error::create(302, "updated_at is not a number", &time);
            std::int64_t updatedAt =
                time.is_number_float()
                    ? static_cast<std::int64_t>(static_cast<std::uint64_t>(time.get<double>()))
                    : time.get<std::int64_t>();
            const bool encrypted = element.contains("encrypted") && element.at("encrypted").get<bool>();
            if (!encrypted) {
                history.push_back(std::make_unique<FieldHistoryEntry>(stored, updatedAt));
                continue;
            }
            std::unique_ptr<SecureMemory::ByteArray> plain;
            auto sealed = SecureMemory::ByteArray::fromHex(stored.c_str(), stored.size(), false);
            if (sealed && sealed->hasBytes() && itemKey && itemKey->hasBytes())
                plain =
                    Crypto::decrypt(sealed->data, static_cast<std::uint64_t>(sealed->length), itemKey->data,
                                    static_cast<std::uint64_t>(itemKey->length), item_uuid.c_str(), false);
            if (plain && plain->hasBytes()) {
                const char* bytes = reinterpret_cast<const char*>(plain->data);
                const std::size_t length = strnlen(bytes, static_cast<std::size_t>(plain->length));
                secure_string decrypted(bytes, length);
                history.push_back(std::make_unique<FieldHistoryEntry>(decrypted, updatedAt));
            } else {
                if (Logger::isLevelEnabled(LogLevel::Debug))
                    LogMessage(LogLevel::Debug, "ItemField:")
                        .append("Ovelin::ItemField::readHistoryFromJSON")
                        .append("failed to decrypt history");
                history.push_back(std::make_unique<FieldHistoryEntry>(stored, updatedAt));
            }
        }
    } catch (const nlohmann::json::exception& error) {
        if (Logger::isLevelEnabled(LogLevel::Debug))
            LogMessage(LogLevel::Debug, "History bug: ").append(error.what());
    }
}

void ItemField::historyToStorageJSON(std::unique_ptr<secure_string>& out,
                                     const std::unique_ptr<SecureMemory::ByteArray>& itemKey) const {
    out = SecureMemory::makeSecureString("");
    if (!itemKey)
        return;
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& entry : history) {
        auto stored = entry->toStorageJSON(*itemKey, item_uuid);
        if (stored.is_null() || stored.empty())
            continue;
        entries.push_back(std::move(stored));
    }
    if (entries.empty())
        return;
    const std::string text = entries.dump();
    out = SecureMemory::makeSecureString(text.data(), text.size());
}

nlohmann::json ItemField::historyToJSON(bool encrypt) const {
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& entry : history)
        entries.push_back(entry->toJSON(encrypt));
    return entries;
}

bool ItemField::restoreHistoryEntry(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= history.size())
        return false;
    std::sort(history.begin(), history.end(),
              [](const auto& a, const auto& b) { return a->updated_at > b->updated_at; });
    auto old = std::move(value);
    value = copySecure(*history[static_cast<std::size_t>(index)]->value);
    if (historical && !old->empty())
        addHistoryEntry(std::make_unique<FieldHistoryEntry>(*old, value_updated_at));
    updated_at = value_updated_at = now();
    modified = true;
    if (std::strcmp(value->c_str(), old->c_str()) != 0)
        valueChanged = true;
    return true;
}

bool ItemField::changeValue(const std::string& newValue, std::int64_t time, bool recordEmpty) {
    if (std::strcmp(newValue.c_str(), value->c_str()) == 0)
        return false;
    auto old = std::move(value);
    value = SecureMemory::makeSecureString(newValue.data(), newValue.size());
    if (historical && (recordEmpty || !old->empty()))
        addHistoryEntry(std::make_unique<FieldHistoryEntry>(*old, value_updated_at));
    updated_at = value_updated_at = time;
    modified = true;
    valueChanged = true;
    return true;
}

} // namespace Ovelin
