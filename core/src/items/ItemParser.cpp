#include "items/ItemParser.h"

#include "constants/FieldTypes.h"
#include "foundation/Logger.h"
#include "items/ItemJsonServices.h"
#include "items/WebsiteSecurityJson.h"
#include "security/MemoryCipher.h"
#include "url/UrlUtils.h"
#include "utils/DateUtils.h"
#include "utils/StringUtils.h"

#include <cstring>

namespace Ovelin {

namespace {

using json = nlohmann::json;

const json& lookup(const json& object, const char* key) {
    static const json null;
    auto it = object.find(key);
    return it == object.end() ? null : *it;
}

std::int32_t toInt32(const json& value) {
    if (value.is_number_float())
        return static_cast<std::int32_t>(value.get<double>());
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    return static_cast<std::int32_t>(value.get<std::int64_t>());
}

std::uint64_t toUInt64(const json& value) {
    if (value.is_number_float())
        return static_cast<std::uint64_t>(value.get<double>());
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    if (value.is_number_integer())
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    throw json::type_error::create(302, std::string("type must be number, but is ") + value.type_name(),
                                   &value);
}

std::uint64_t timeOrNow(const json& object, const char* key) {
    const json& value = lookup(object, key);
    return value.is_null() ? currentTimeSeconds() : toUInt64(value);
}

std::unique_ptr<secure_string> decryptProtected(const json& value) {
    if (!value.is_string() || value.get_ref<const std::string&>().empty())
        return SecureMemory::makeSecureString("");
    auto plain = MemoryCipher::instance().decryptToSecureString(value.get_ref<const std::string&>());
    return plain ? std::move(plain) : SecureMemory::makeSecureString("");
}

std::string protect(const secure_string& text, bool plain) {
    if (text.empty())
        return std::string();
    if (plain)
        return std::string(text.c_str());
    return MemoryCipher::instance().encrypt(text);
}

std::string applyTitleRule(const std::string& title) {
    std::string result = title.empty() ? std::string("No Title") : title;
    std::erase_if(result, [](char c) { return c == '\t' || c == '\n'; });
    return result;
}

void applyValueRule(secure_string& value) {
    std::erase_if(value, [](char c) { return c == '\t' || c == '\n'; });
}

bool sameText(const secure_string& a, const secure_string& b) {
    return std::strcmp(a.c_str(), b.c_str()) == 0;
}

std::int32_t uidOf(const json& element) {
    if (!element.is_object())
        throw json::type_error::create(302, std::string("type must be object, but is ") + element.type_name(),
                                       &element);
    const json& uid = lookup(element, "item_field_uid");
    if (!uid.is_number() && !uid.is_boolean())
        throw json::type_error::create(302, std::string("type must be number, but is ") + uid.type_name(),
                                       &uid);
    return toInt32(uid);
}

} // namespace

bool ItemParser::isAcceptedFieldType(const std::string& type) {
    return isFieldType(type) || StringUtils::startsWith(type, ".") || StringUtils::endsWith(type, "#");
}

// ---- writing ----------------------------------------------------------------

json ItemParser::writeItem(const std::unique_ptr<Item>& item, const ItemJsonOptions& options) {
    json result = json::object();
    result["title"] = item->title;
    result["uuid"] = item->uuid;
    result["vault_uuid"] = item->vault_uuid;
    result["team_id"] = item->team_id;
    result["template"] = item->template_;
    result["category"] = item->category;
    result["subtitle"] = item->subtitle;
    result["favorite"] = item->favorite;
    result["created_at"] = static_cast<std::uint64_t>(item->created_at);
    result["meta_updated_at"] = static_cast<std::uint64_t>(item->meta_updated_at);
    result["field_updated_at"] = static_cast<std::uint64_t>(item->field_updated_at);
    result["icon"] = IconData::toJson(item->icon);
    result["auto_submit"] = item->auto_submit;
    result["wearable"] = item->wearable;
    result["trashed"] = item->trashed;
    result["archived"] = item->archived;
    if (options.withFavUrl)
        result["fav_url"] = ItemJsonServices::favUrlForIcon(item->icon);
    const std::string url = item->findFieldByType("url")->value->c_str();
    result["note"] = protect(*item->note, options.plainValues);
    json fields = json::array();
    for (const auto& field : item->fields) {
        if (field->isValid()) {
            fields.push_back(writeField(field, item->template_, url, options));
        } else if (Logger::isLevelEnabled(LogLevel::Debug)) {
            LogMessage(LogLevel::Debug, "Ovelin::ItemParser::writeItem")
                .append("Invalid ItemField : ")
                .append(item->title);
        }
    }
    result["fields"] = std::move(fields);
    result["audit"] = writeItemAuditInfo(item, options);
    return result;
}

json ItemParser::writeField(const std::unique_ptr<ItemField>& field, const std::string& templateId,
                            const std::string& itemUrl, const ItemJsonOptions& options) {
    json result = json::object();
    result["item_field_uid"] = field->item_field_uid;
    result["label"] = field->label.empty()
                          ? ItemJsonServices::templateFieldLabel(templateId, field->item_field_uid)
                          : field->label;
    result["type"] = field->type;
    result["sensitive"] = field->sensitive;
    result["updated_at"] = static_cast<std::uint64_t>(field->updated_at);
    result["orde"] = field->orde;
    result["deleted"] = field->deleted;
    result["form_id"] = field->form_id;
    result["excluded"] = field->excluded;
    result["is_vault_password"] = field->isVaultPassword;
    result["value_updated_at"] = static_cast<std::uint64_t>(field->value_updated_at);
    if (field->isPasswordType()) {
        const auto [seconds, found] = policyExpiry(itemUrl, options);
        (void)found;
        if (seconds != 0) {
            result["expiry"] = static_cast<std::uint64_t>(seconds);
            result["expiry_enforced"] = true;
        } else {
            result["expiry"] = static_cast<std::uint64_t>(field->expiry);
        }
    }
    if (field->strength != -1)
        result["strength"] = field->strength;
    result["value"] = protect(*field->value, options.plainValues);
    if (!options.skipHistory) {
        json history = field->historyToJSON(true);
        if (!history.empty())
            result["history"] = std::move(history);
    }
    return result;
}

std::pair<std::int64_t, bool> ItemParser::policyExpiry(const std::string& url,
                                                       const ItemJsonOptions& options) {
    if (options.expiryDays <= 0 && options.domainExpiry.empty())
        return {0, false};
    const std::string domain = UrlUtils::getHostOrDomain(url, false);
    const std::string host = UrlUtils::getHostOrDomain(url, true);
    if (auto it = options.domainExpiry.find(domain); it != options.domainExpiry.end())
        return {it->second, true};
    if (auto it = options.domainExpiry.find(host); it != options.domainExpiry.end())
        return {it->second, true};
    return {options.expiryDays > 0 ? static_cast<std::int64_t>(options.expiryDays) * 86400 : 0, false};
}

std::string ItemParser::passwordAgeBucket(std::uint64_t t) {
    const std::uint64_t now = currentTimeSeconds();
    const std::uint64_t y3 = now - 94608000ULL, y1 = now - 31536000ULL, m6 = now - 15552000ULL,
                        m3 = now - 7776000ULL;
    if (t < y3)
        return "old-3y";
    if (y3 < t && t < y1)
        return "old-1y-3y";
    if (y1 < t && t < m6)
        return "old-6m-12m";
    if (m6 < t && t < m3)
        return "old-3m-6m";
    return std::string();
}

json ItemParser::writeItemAuditInfo(const std::unique_ptr<Item>& item, const ItemJsonOptions& options) {
    const auto identical = ItemJsonServices::identicalPasswords(item->team_id, item->vault_uuid);
    json pwned = json::array(), weak = json::array(), same = json::array(), expired = json::array(),
         expiringSoon = json::array(), excluded = json::array(), olderThan = json::array(),
         nonCompliant = json::array(), excellent = json::array();
    json result = json::object();
    result["breached"] = getBreachInfoForItem(item);
    result["twoFA"] = getTwoFAInfoForItem(item);
    json passkeySupported = getPasskeyInfoForItem(item);
    bool canAddPasskey = !passkeySupported.empty() && !item->hasPasskey;
    result["passkey_supported"] = std::move(passkeySupported);
    result["canAddPasskey"] = canAddPasskey;
    result["isTwoFAExists"] = false;

    item->sortFields();
    for (const auto& field : item->fields) {
        if (!field->isValid()) {
            if (Logger::isLevelEnabled(LogLevel::Debug))
                LogMessage(LogLevel::Debug, "Ovelin::ItemParser::writeItemAuditInfo")
                    .append("Invalid ItemField : ")
                    .append(item->title);
            continue;
        }
        const bool hasValue = !field->value->empty();
        if ((field->type == ".twoFA" || field->type == "totp") && hasValue && field->deleted == 0)
            result["isTwoFAExists"] = true;
        if (field->type == ".passkey_supported") {
            if (std::strcmp(field->value->c_str(), "stop_suggestion") == 0)
                canAddPasskey = false;
            result["canAddPasskey"] = canAddPasskey;
        }
        if (field->isPasswordType()) {
            excluded.push_back({{"item_field_uid", field->item_field_uid}, {"excluded", field->excluded}});
            if (field->excluded == 0) {
                const std::string bucket =
                    passwordAgeBucket(static_cast<std::uint64_t>(field->value_updated_at));
                if (!bucket.empty())
                    olderThan.push_back({{"item_field_uid", field->item_field_uid}, {bucket, true}});
            }
        }
        if (field->isPasswordType() && hasValue && field->deleted == 0 && field->excluded == 0 &&
            !field->isWebFormField()) {
            const std::uint64_t now = currentTimeSeconds();
            std::uint64_t expiresAt = static_cast<std::uint64_t>(field->value_updated_at) +
                                      static_cast<std::uint64_t>(field->expiry);
            const std::string url = item->findFieldByType("url")->value->c_str();
            json entry = json::object();
            entry["field_uid"] = field->item_field_uid;
            if (field->non_compliant != 0 && options.useComplianceRules) {
                entry["is_non_compliant"] = true;
                json rule = ItemJsonServices::defaultRecipe(url);
                if (!rule.is_null() && !rule.empty())
                    entry["password_rule_json"] = rule;
                nonCompliant.push_back(entry);
            }
            if (field->strength == -2) {
                entry["strength"] = -2;
                pwned.push_back(entry);
            }
            if (field->strength == 0 || field->strength == 1) {
                entry["strength"] = field->strength;
                weak.push_back(entry);
            }
            if (field->strength == 4) {
                entry["strength"] = 4;
                excellent.push_back(entry);
            }
            if (!item->vault_uuid.empty()) {
                if (auto rows = identical.find(item->vault_uuid); rows != identical.end()) {
                    for (const auto& row : rows->second) {
                        if (row.itemUuid != item->uuid && row.hash == field->hash->c_str()) {
                            entry["strength"] = field->strength;
                            same.push_back(entry);
                            break;
                        }
                    }
                }
            }
            const auto [policySeconds, policyFound] = policyExpiry(url, options);
            if (policySeconds != 0)
                expiresAt = static_cast<std::uint64_t>(field->value_updated_at) +
                            static_cast<std::uint64_t>(policySeconds);
            const bool policyApplies = (options.expiryDays > 0 && !policyFound) ||
                                       (!options.domainExpiry.empty() && policyFound && policySeconds != 0);
            const bool expires = field->expiry > 0 || policyApplies;
            const std::uint64_t horizon = (now / 86400 + 7) * 86400;
            if (expires && expiresAt < now) {
                entry["expiry_date"] = expiresAt;
                entry["expired_type"] = "password";
                expired.push_back(entry);
            }
            if (expires && now < expiresAt && expiresAt < horizon) {
                entry["expiry_date"] = expiresAt;
                entry["expired_type"] = "password";
                expiringSoon.push_back(entry);
            }
        } else if (field->type == "ccExpiry" && hasValue && field->deleted == 0 && field->excluded == 0 &&
                   ItemJsonServices::isCardExpiryPast(StringUtils::trim(field->value->c_str()))) {
            expired.push_back({{"field_uid", field->item_field_uid}, {"expired_type", "creditcard"}});
        }
    }
    result["pwned"] = std::move(pwned);
    result["weak"] = std::move(weak);
    result["identical"] = std::move(same);
    result["expired"] = std::move(expired);
    result["expiring-soon"] = std::move(expiringSoon);
    result["excluded"] = std::move(excluded);
    result["olderthan"] = std::move(olderThan);
    result["non_compliant"] = std::move(nonCompliant);
    result["excellent"] = std::move(excellent);
    return result;
}

// ---- reading ----------------------------------------------------------------

std::unique_ptr<Item> ItemParser::parseItemJSON(const json& source, std::string& error) {
    const json& title = lookup(source, "title");
    const json& uuid = lookup(source, "uuid");
    const json& vaultUuid = lookup(source, "vault_uuid");
    const json& templateId = lookup(source, "template");
    const json& category = lookup(source, "category");
    const std::uint64_t createdAt = timeOrNow(source, "created_at");
    const std::uint64_t metaUpdatedAt = timeOrNow(source, "meta_updated_at");
    const std::uint64_t fieldUpdatedAt = timeOrNow(source, "field_updated_at");
    if (title.is_null() || uuid.is_null() || vaultUuid.is_null() || templateId.is_null() ||
        category.is_null()) {
        error = "Title or UUId or Template type or category json is null";
        return nullptr;
    }
    if (!title.is_string() || !uuid.is_string() || !vaultUuid.is_string() || !templateId.is_string() ||
        !category.is_string()) {
        error = "Title or UUId or Template type or category json is not a string";
        return nullptr;
    }
    const json& teamJson = lookup(source, "team_id");
    const std::string teamId = teamJson.is_null() ? std::string() : teamJson.get<std::string>();
    const json& favorite = lookup(source, "favorite");
    const json& autoSubmit = lookup(source, "auto_submit");
    const json& icon = lookup(source, "icon");
    const IconData iconData = icon.is_object() ? IconData::fromJson(icon) : IconData::fromJsonText("");
    auto item = std::make_unique<Item>(
        uuid.get<std::string>(), vaultUuid.get<std::string>(), teamId, static_cast<std::int64_t>(createdAt),
        static_cast<std::int64_t>(metaUpdatedAt), static_cast<std::int64_t>(fieldUpdatedAt),
        applyTitleRule(title.get<std::string>()), std::string(), decryptProtected(lookup(source, "note")),
        iconData, favorite.is_number() ? toInt32(favorite) : 0, 0, 0, 0,
        autoSubmit.is_number() ? toInt32(autoSubmit) : 1, category.get<std::string>(),
        templateId.get<std::string>(), 0, 0, 0);
    for (const auto& element : lookup(source, "fields")) {
        auto field = parseFieldJSON(element, item->uuid, fieldUpdatedAt, item->template_, error);
        if (field)
            item->fields.push_back(std::move(field));
    }
    item->updateSubtitle();
    return item;
}

std::unique_ptr<ItemField> ItemParser::parseFieldJSON(const json& source, const std::string& itemUuid,
                                                      std::uint64_t time, const std::string& templateId,
                                                      std::string& error) {
    const json& uid = lookup(source, "item_field_uid");
    const json& label = lookup(source, "label");
    const json& order = lookup(source, "orde");
    if (uid.is_null() || label.is_null() || order.is_null()) {
        error = "Uid or label or order is null";
        return nullptr;
    }
    if (!uid.is_number() || !label.is_string() || !order.is_number()) {
        error = "Uid is not a number or label is not a string or order is not a number";
        return nullptr;
    }
    const std::int32_t fieldUid = toInt32(uid);
    std::string fieldLabel = label.get<std::string>();
    const std::string templateLabel = ItemJsonServices::templateFieldLabel(templateId, fieldUid);
    if (!templateLabel.empty() && templateLabel == fieldLabel)
        fieldLabel.clear();
    const json& formId = lookup(source, "form_id");
    const json& sensitive = lookup(source, "sensitive");
    const json& historical = lookup(source, "historical");
    const json& expiry = lookup(source, "expiry");
    const json& type = lookup(source, "type");
    const json& excluded = lookup(source, "excluded");
    const std::string fieldType = type.is_string() ? type.get<std::string>() : std::string("text");
    if (!isAcceptedFieldType(fieldType)) {
        error = "Field type:" + fieldType + "is not valid.";
        return nullptr;
    }
    auto field = std::make_unique<ItemField>(
        itemUuid, fieldUid, fieldLabel, fieldType, decryptProtected(lookup(source, "value")), 0,
        (sensitive.is_number() || sensitive.is_boolean()) ? toInt32(sensitive) : 0,
        historical.is_number() ? toInt32(historical) : 1, static_cast<std::int64_t>(time),
        static_cast<std::int64_t>(time), toInt32(order), 0,
        expiry.is_number() ? static_cast<std::int64_t>(toUInt64(expiry)) : 0,
        excluded.is_number() ? toInt32(excluded) : 0);
    field->form_id = formId.is_string() ? formId.get<std::string>() : std::string();
    if (source.contains("is_vault_password") && source.at("is_vault_password").get<bool>())
        field->isVaultPassword = true;
    return field;
}

std::unique_ptr<Item> ItemParser::parseItemJSONForUpdate(std::unique_ptr<Item> item, const json& source,
                                                         std::string& error, bool& changed, bool keepLayout) {
    bool meta = false;
    bool fieldsChanged = false;
    const json& title = lookup(source, "title");
    if (title.is_string()) {
        const std::string newTitle = applyTitleRule(title.get<std::string>());
        if (newTitle != item->title) {
            item->setTitle(newTitle);
            meta = fieldsChanged = true;
        }
    }
    const json& favorite = lookup(source, "favorite");
    if (favorite.is_number() && toInt32(favorite) != item->favorite) {
        item->favorite = toInt32(favorite);
        meta = true;
    }
    const json& icon = lookup(source, "icon");
    if (icon.is_object()) {
        const IconData newIcon = IconData::fromJson(icon);
        if (!(newIcon == item->icon)) {
            item->setIcon(newIcon);
            if (!keepLayout)
                meta = fieldsChanged = true;
        }
    }
    const json& autoSubmit = lookup(source, "auto_submit");
    if (autoSubmit.is_number() && toInt32(autoSubmit) != item->auto_submit) {
        item->auto_submit = toInt32(autoSubmit);
        meta = true;
    }
    for (const char* key : {"trashed", "archived"}) {
        if (!source.contains(key))
            continue;
        const json& flag = source.at(key);
        if (!flag.is_number() && !flag.is_boolean())
            throw json::type_error::create(
                302, std::string("type must be number, but is ") + flag.type_name(), &flag);
        std::int32_t& member = std::strcmp(key, "trashed") == 0 ? item->trashed : item->archived;
        if (toInt32(flag) != member) {
            member = toInt32(flag);
            meta = true;
        }
    }
    const json& noteJson = lookup(source, "note");
    if (noteJson.is_string()) {
        auto newNote = decryptProtected(noteJson);
        if (!sameText(*newNote, *item->note)) {
            item->setNote(std::move(newNote));
            meta = fieldsChanged = true;
        }
    }
    const std::int64_t now = static_cast<std::int64_t>(currentTimeSeconds());
    const json& wearable = lookup(source, "wearable");
    if (wearable.is_number() && toInt32(wearable) != item->wearable) {
        item->wearable = toInt32(wearable);
        changed = true;
        item->meta_updated_at = now;
    } else if (meta) {
        changed = true;
        item->meta_updated_at = now;
    }
    if (fieldsChanged)
        item->field_updated_at = now;

    // A document without "fields" says nothing about the fields: leave them.
    auto fieldsIt = source.find("fields");
    if (fieldsIt == source.end() || !fieldsIt->is_array())
        return item;
    const json& elements = *fieldsIt;

    for (auto& field : item->fields) {
        bool matched = false;
        for (const auto& element : elements) {
            if (uidOf(element) != field->item_field_uid)
                continue;
            matched = true;
            bool c = false;
            const bool expiryEnforced = lookup(element, "expiry_enforced").is_boolean() &&
                                        lookup(element, "expiry_enforced").get<bool>();
            const json& label = lookup(element, "label");
            if (label.is_string()) {
                std::string newLabel = label.get<std::string>();
                const std::string templateLabel =
                    ItemJsonServices::templateFieldLabel(item->template_, field->item_field_uid);
                if (!keepLayout) {
                    if (!templateLabel.empty() && templateLabel == newLabel)
                        newLabel.clear();
                    if (newLabel != field->label) {
                        if (Logger::isLevelEnabled(LogLevel::Debug))
                            LogMessage(LogLevel::Debug, "PArser:")
                                .append("LAbel is different:")
                                .append("LAbel1:")
                                .append(newLabel)
                                .append("OldLAbel:")
                                .append(field->label);
                        field->label = newLabel;
                        c = true;
                    }
                } else if (newLabel != (field->label.empty() ? templateLabel : field->label)) {
                    c = true;
                }
            }
            const json& type = lookup(element, "type");
            if (type.is_string()) {
                const std::string newType = type.get<std::string>();
                if (!isAcceptedFieldType(newType)) {
                    if (Logger::isLevelEnabled(LogLevel::Debug))
                        LogMessage(LogLevel::Debug, "Parser:")
                            .append("Ovelin::ItemParser::parseItemJSONForUpdate")
                            .append(713)
                            .append("invalid field type")
                            .append(newType);
                    continue;
                }
                if (newType != field->type) {
                    field->type = newType;
                    c = true;
                }
            }
            const json& value = lookup(element, "value");
            if (value.is_string()) {
                auto newValue = decryptProtected(value);
                if (!sameText(*newValue, *field->value)) {
                    if (field->type != "multiline")
                        applyValueRule(*newValue);
                    auto old = std::move(field->value);
                    if (field->type == "url")
                        item->changedUrlValues.emplace_back(old->c_str());
                    field->setValue(std::move(newValue));
                    field->setValueChanged(true);
                    if (field->historical != 0 && !old->empty())
                        field->history.push_back(
                            std::make_unique<FieldHistoryEntry>(*old, field->value_updated_at));
                    field->value_updated_at = now;
                    c = true;
                }
            }
            const json& sensitive = lookup(element, "sensitive");
            if (!sensitive.is_null()) {
                const std::int32_t flag =
                    (sensitive.is_boolean() || sensitive.is_number()) ? toInt32(sensitive) : 0;
                if (flag != field->sensitive) {
                    field->sensitive = flag;
                    c = true;
                }
            }
            const json& fieldWearable = lookup(element, "wearable");
            if (fieldWearable.is_number() && toInt32(fieldWearable) != field->wearable) {
                field->wearable = toInt32(fieldWearable);
                c = true;
            }
            const json& order = lookup(element, "orde");
            if (order.is_number() && toInt32(order) != field->orde && !keepLayout) {
                field->orde = toInt32(order);
                c = true;
            }
            const json& historical = lookup(element, "historical");
            if (historical.is_number() && toInt32(historical) != field->historical) {
                field->historical = toInt32(historical);
                c = true;
            }
            const json& expiry = lookup(element, "expiry");
            if (expiry.is_number() && !expiryEnforced) {
                const auto newExpiry = static_cast<std::int64_t>(toUInt64(expiry));
                if (newExpiry != field->expiry) {
                    field->expiry = newExpiry;
                    c = true;
                }
            }
            const json& deleted = lookup(element, "deleted");
            if (deleted.is_number() && toInt32(deleted) != field->deleted) {
                field->deleted = toInt32(deleted);
                c = true;
            }
            const json& excluded = lookup(element, "excluded");
            bool excludedChanged = false;
            if (excluded.is_number() && toInt32(excluded) != field->excluded) {
                field->excluded = toInt32(excluded);
                excludedChanged = true;
            }
            if (excludedChanged || c) {
                field->updated_at = now;
                field->modified = true;
                item->field_updated_at = now;
                changed = true;
            }
        }
        if (!matched) {
            if (!field->deleted) {
                field->deleted = 1;
                field->updated_at = now;
                field->modified = true;
                field->valueChanged = true;
                item->field_updated_at = now;
                changed = true;
            }
            if (field->type == "url")
                item->changedUrlValues.emplace_back(field->value->c_str());
        }
    }

    for (const auto& element : elements) {
        const json& uid = lookup(element, "item_field_uid");
        if (uid.is_number() && item->findFieldByUid(toInt32(uid))->isValid())
            continue;
        auto field =
            parseFieldJSON(element, item->uuid, static_cast<std::uint64_t>(now), item->template_, error);
        if (!field)
            return nullptr;
        field->modified = true;
        field->valueChanged = true;
        item->fields.push_back(std::move(field));
        item->field_updated_at = now;
        changed = true;
    }

    const std::string oldSubtitle = item->subtitle;
    item->updateSubtitle();
    if (std::strcmp(oldSubtitle.c_str(), item->subtitle.c_str()) != 0)
        item->meta_updated_at = now;
    return item;
}

std::unique_ptr<Item> ItemParser::parseFieldValuesForUpdate(std::unique_ptr<Item> item, const json& source,
                                                            std::string& error, bool& changed,
                                                            bool useJsonTimes) {
    const std::int64_t now = static_cast<std::int64_t>(currentTimeSeconds());
    const json& elements = lookup(source, "fields");
    if (!elements.is_array())
        return item;
    auto jsonTime = [&](const json& element, const char* key) -> std::int64_t {
        return useJsonTimes ? static_cast<std::int64_t>(timeOrNow(element, key)) : now;
    };
    for (auto& field : item->fields) {
        bool matched = false;
        for (const auto& element : elements) {
            if (!element.is_object())
                throw json::type_error::create(
                    302, std::string("type must be object, but is ") + element.type_name(), &element);
            const json& uid = lookup(element, "item_field_uid");
            if (!uid.is_number() || toInt32(uid) != field->item_field_uid)
                continue;
            matched = true;
            const std::int64_t t = jsonTime(element, "updated_at");
            const std::int64_t v = jsonTime(element, "value_updated_at");
            const json& value = lookup(element, "value");
            if (!value.is_string())
                continue;
            auto newValue = decryptProtected(value);
            if (sameText(*newValue, *field->value))
                continue;
            if (field->type != "multiline")
                applyValueRule(*newValue);
            auto old = std::move(field->value);
            field->setValue(std::move(newValue));
            field->setValueChanged(true);
            if (field->historical != 0 && !old->empty())
                field->history.push_back(std::make_unique<FieldHistoryEntry>(*old, field->value_updated_at));
            field->value_updated_at = v;
            field->updated_at = t;
            field->modified = true;
            item->field_updated_at = t;
            changed = true;
        }
        if (!matched && field->item_field_uid >= 4000 && field->item_field_uid <= 4999) {
            field->modified = true;
            field->deleted = 1;
            field->updated_at = now;
            item->field_updated_at = now;
            changed = true;
        }
    }
    for (const auto& element : elements) {
        const json& uid = lookup(element, "item_field_uid");
        if (uid.is_number() && item->findFieldByUid(toInt32(uid))->isValid())
            continue;
        const std::int64_t t = jsonTime(element, "updated_at");
        auto field =
            parseFieldJSON(element, item->uuid, static_cast<std::uint64_t>(t), item->template_, error);
        if (!field)
            return nullptr;
        field->modified = true;
        field->valueChanged = true;
        item->fields.push_back(std::move(field));
        item->field_updated_at = t;
        changed = true;
    }
    return item;
}

} // namespace Ovelin
