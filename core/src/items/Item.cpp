#include "items/Item.h"

#include "foundation/Logger.h"
#include "items/ItemJsonServices.h"
#include "security/Crypto.h"
#include "utils/DateUtils.h"
#include "utils/StringUtils.h"
#include "vault/Template.h"

#include <algorithm>
#include <cstring>

namespace Ovelin {

namespace {

std::int64_t now() {
    return static_cast<std::int64_t>(currentTimeSeconds());
}

bool isEligibleForSubtitle(const ItemField& field) {
    return !field.deleted && !field.sensitive && !field.value->empty();
}

// Cuts a UTF-8 text to its first `units` UTF-16 code units.
std::string firstUtf16Units(const std::string& text, std::size_t units) {
    std::u16string wide = StringUtils::utf8ToWide(text);
    if (wide.size() <= units)
        return text;
    return StringUtils::wideToUtf8(wide.substr(0, units));
}

std::size_t utf16Length(const std::string& text) {
    return StringUtils::utf8ToWide(text).size();
}

std::string firstLineCut(const std::string& text) {
    auto lines = StringUtils::tokenize(StringUtils::trim(text), "\n");
    if (lines.empty())
        return std::string();
    const std::string& first = lines.front();
    return utf16Length(first) >= 40 ? firstUtf16Units(first, 40) : first;
}

} // namespace

ItemMeta::ItemMeta(const std::string& itemUuid, const std::string& vaultUuid, const std::string& teamId,
                   std::int64_t createdAt, std::int64_t metaUpdatedAt, std::int64_t fieldUpdatedAt,
                   const std::string& itemTitle, const std::string& itemSubtitle, const IconData& itemIcon,
                   std::int32_t isFavorite, std::int32_t isTrashed, std::int32_t isArchived,
                   std::int32_t isDeleted, std::int32_t autoSubmit, const std::string& itemCategory,
                   const std::string& templateId, std::int32_t isWearable, std::int32_t usageCount,
                   std::int64_t lastUsed)
    : uuid(itemUuid), created_at(createdAt), meta_updated_at(metaUpdatedAt), field_updated_at(fieldUpdatedAt),
      title(itemTitle), subtitle(itemSubtitle), icon(itemIcon), favorite(isFavorite), trashed(isTrashed),
      archived(isArchived), deleted(isDeleted), auto_submit(autoSubmit), category(itemCategory),
      template_(templateId), wearable(isWearable), usage_count(usageCount), last_used(lastUsed),
      vault_uuid(vaultUuid), team_id(teamId) {}

Item::Item(const std::string& itemUuid, const std::string& vaultUuid, const std::string& teamId,
           std::int64_t createdAt, std::int64_t metaUpdatedAt, std::int64_t fieldUpdatedAt,
           const std::string& itemTitle, const std::string& itemSubtitle,
           std::unique_ptr<secure_string>&& itemNote, const IconData& itemIcon, std::int32_t isFavorite,
           std::int32_t isTrashed, std::int32_t isArchived, std::int32_t isDeleted, std::int32_t autoSubmit,
           const std::string& itemCategory, const std::string& templateId, std::int32_t isWearable,
           std::int32_t usageCount, std::int64_t lastUsed)
    : ItemMeta(itemUuid, vaultUuid, teamId, createdAt, metaUpdatedAt, fieldUpdatedAt, itemTitle, itemSubtitle,
               itemIcon, isFavorite, isTrashed, isArchived, isDeleted, autoSubmit, itemCategory, templateId,
               isWearable, usageCount, lastUsed),
      emptyField(std::make_unique<ItemField>()),
      note(itemNote ? std::move(itemNote) : SecureMemory::makeSecureString("")) {}

Item::Item(const std::unique_ptr<Template>& itemTemplate, const std::string& itemUuid,
           const std::string& vaultUuid, const std::string& teamId)
    : emptyField(std::make_unique<ItemField>()), note(SecureMemory::makeSecureString("")) {
    field_updated_at = now();
    meta_updated_at = now();
    created_at = now();
    uuid = itemUuid;
    vault_uuid = vaultUuid;
    team_id = teamId;
    auto_submit = 1;
    if (!itemTemplate)
        return;
    title = itemTemplate->title;
    icon = itemTemplate->icon;
    category = itemTemplate->category_uuid;
    template_ = itemTemplate->uuid;
    for (const auto& templateField : itemTemplate->fields)
        fields.push_back(std::make_unique<ItemField>(*templateField, uuid));
}

std::unique_ptr<Item> Item::createFromTemplate(const std::unique_ptr<Template>& itemTemplate,
                                               const std::string& uuid, const std::string& vaultUuid,
                                               const std::string& teamId) {
    return std::make_unique<Item>(itemTemplate, uuid, vaultUuid, teamId);
}

std::unique_ptr<Item> Item::createIdentityItem(const std::string& fullName, const std::string& email,
                                               const std::string& vaultUuid, const std::string& teamId,
                                               const std::unique_ptr<Template>& identityTemplate) {
    auto item = createFromTemplate(identityTemplate, generateUuid(), vaultUuid, teamId);
    const auto [first, rest] = StringUtils::splitAtFirstSpace(fullName);
    item->title = fullName;
    item->setFieldValueByUid(first, 130, now());
    if (!rest.empty())
        item->setFieldValueByUid(rest, 132, now());
    item->updateSubtitle();
    auto mail = SecureMemory::makeSecureString(email.data(), email.size());
    item->updateFirstFieldOfType("email", mail, now(), false);
    return item;
}

std::unique_ptr<Item> Item::cloneWithUuid(const std::string& newUuid) const {
    const std::int64_t t = now();
    auto copy = std::make_unique<Item>(newUuid, vault_uuid, team_id, t, t, t, title, subtitle,
                                       SecureMemory::makeSecureString(note->data(), note->size()), icon,
                                       favorite, 0, archived, 0, auto_submit, category, template_, 0, 0, 0);
    for (const auto& field : fields) {
        auto fieldCopy = std::make_unique<ItemField>(*field, newUuid);
        fieldCopy->updated_at = fieldCopy->value_updated_at = t;
        copy->fields.push_back(std::move(fieldCopy));
    }
    return copy;
}

void Item::setNote(std::unique_ptr<secure_string>&& newNote) {
    note = newNote ? std::move(newNote) : SecureMemory::makeSecureString("");
}

std::unique_ptr<ItemField>& Item::findFieldByUid(std::int32_t uid) {
    for (auto& field : fields)
        if (field->item_field_uid == uid)
            return field;
    return emptyField;
}

std::unique_ptr<ItemField>& Item::findLoginNameField() {
    std::unique_ptr<ItemField>* best = nullptr;
    for (auto& field : fields) {
        if ((field->type != "username" && field->type != "email") || field->deleted || field->value->empty())
            continue;
        if (!best || field->orde < (*best)->orde)
            best = &field;
    }
    return best ? *best : emptyField;
}

std::unique_ptr<ItemField>& Item::findFieldByType(const std::string& type) {
    sortFields();
    for (auto& field : fields)
        if (field->type == type && field->deleted == 0 && !field->value->empty())
            return field;
    return emptyField;
}

std::int32_t Item::maxFieldOrder() const {
    std::int32_t largest = 1;
    for (const auto& field : fields)
        largest = std::max(largest, field->orde);
    return largest;
}

std::vector<std::string> Item::getURLValues() const {
    std::vector<std::string> values;
    for (const auto& field : fields)
        if (field->type == "url" && !field->deleted && !field->value->empty())
            values.emplace_back(field->value->c_str());
    return values;
}

std::vector<std::string> Item::getLoginNameValues() const {
    std::vector<std::string> values;
    for (const auto& field : fields)
        if ((field->type == "username" || field->type == "email" || field->type == "phone") &&
            !field->deleted)
            values.emplace_back(field->value->c_str());
    return values;
}

std::vector<std::string> Item::getUserInputsForStrength() const {
    return getLoginNameValues();
}

bool Item::hasTotp() const {
    return std::any_of(fields.begin(), fields.end(),
                       [](const auto& field) { return field->type == "totp" && !field->value->empty(); });
}

bool Item::hasUsernameOrEmail(const std::string& text) const {
    for (const auto& field : fields)
        if ((field->type == "username" || field->type == "email") && !field->deleted &&
            !field->value->empty() && StringUtils::equalsIgnoreCase(field->value->c_str(), text))
            return true;
    return false;
}

const secure_string& Item::getFieldValueOfType(const std::string& type) {
    sortFields();
    for (const auto& field : fields)
        if (field->type == type && !field->deleted && !field->value->empty() && field->isValid())
            return *field->value;
    return *emptyField->value;
}

std::int32_t Item::generateFieldUid(bool webForm) const {
    const std::uint32_t low = webForm ? 4000 : 5000;
    const std::uint32_t high = webForm ? 4999 : 9999;
    const std::size_t rangeSize = high - low - 1;
    auto taken = [this](std::uint32_t n) {
        return std::any_of(fields.begin(), fields.end(), [n](const auto& field) {
            return field->item_field_uid == static_cast<std::int32_t>(n);
        });
    };
    std::size_t used = 0;
    for (std::uint32_t n = low + 1; n < high; ++n)
        used += taken(n) ? 1 : 0;
    // A full range would make the random draw spin for ever.
    if (used >= rangeSize)
        return -1;
    for (;;) {
        const std::uint32_t n = low + (Crypto::randomUInt32() % (high - low));
        if (n <= low || n >= high || taken(n))
            continue;
        return static_cast<std::int32_t>(n);
    }
}

void Item::sortFields() {
    std::sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) { return a->orde < b->orde; });
}

void Item::setUuid(const std::string& newUuid) {
    uuid = newUuid;
    for (auto& field : fields)
        field->item_uuid = newUuid;
}

void Item::clearFieldLabels() {
    for (auto& field : fields)
        field->label.clear();
}

bool Item::removeFieldByUid(std::int32_t uid) {
    for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
        if ((*it)->item_field_uid == uid) {
            fields.erase(std::next(it).base());
            return true;
        }
    }
    return false;
}

std::int32_t Item::addFieldWithNewUid(const std::string& type, const std::string& label,
                                      const std::unique_ptr<secure_string>& value, std::int64_t time,
                                      bool sensitive, bool webForm) {
    const std::int32_t uid = generateFieldUid(webForm);
    if (uid < 0)
        return -1;
    const std::int32_t order = maxFieldOrder() + 1;
    auto copy = value ? SecureMemory::makeSecureString(value->data(), value->size())
                      : SecureMemory::makeSecureString("");
    auto field = std::make_unique<ItemField>(uuid, uid, label, type, std::move(copy), 0, sensitive ? 1 : 0, 1,
                                             time, time, order, 0, 0, 0);
    field->modified = true;
    field->valueChanged = true;
    fields.push_back(std::move(field));
    return uid;
}

std::int32_t Item::updateFirstFieldOfType(const std::string& type,
                                          const std::unique_ptr<secure_string>& value, std::int64_t time,
                                          bool overwrite) {
    const std::string text = value ? std::string(value->c_str()) : std::string();
    std::int32_t changed = -1;
    for (auto& field : fields) {
        if (field->type != type || field->deleted || (!overwrite && !field->value->empty()))
            continue;
        if (field->changeValue(text, time, false))
            changed = field->item_field_uid;
    }
    if (changed != -1)
        field_updated_at = time;
    return changed;
}

std::int32_t Item::setFieldValueByType(const std::string& type, const std::string& value,
                                       const std::string& label, std::int64_t time) {
    auto secureValue = SecureMemory::makeSecureString(value.data(), value.size());
    std::int32_t uid = updateFirstFieldOfType(type, secureValue, time, false);
    if (uid == -1)
        uid = addFieldWithNewUid(type, label, secureValue, time, false, false);
    if (uid != -1)
        field_updated_at = time;
    return uid;
}

std::int32_t Item::setFirstFieldValueByType(const std::string& value, const std::string& type,
                                            std::int64_t time) {
    sortFields();
    for (auto& field : fields) {
        if (field->type != type || field->deleted)
            continue;
        field->changeValue(value, time, false);
        return field->item_field_uid;
    }
    return -1;
}

bool Item::setFieldValueByUid(const std::string& value, std::int32_t uid, std::int64_t time) {
    for (auto& field : fields) {
        if (field->item_field_uid != uid || field->deleted)
            continue;
        field->changeValue(value, time, true);
        break;
    }
    return true;
}

// ---- subtitle --------------------------------------------------------------

void Item::updateSubtitle() {
    sortFields();
    std::string text;
    if (template_ == "login.default")
        text = makeSubtitleFromLoginFields();
    else if (template_ == "creditcard.default" || category == "creditcard")
        text = makeSubtitleFromCardNumber();
    else if (template_ == "note.default")
        text = makeSubtitleFromNote();
    else if (template_ == "identity.default")
        text = makeSubtitleFromIdentity();
    else
        text = makeSubtitleFromFields();
    subtitle = StringUtils::trim(text);
}

std::string Item::makeSubtitleFromLoginFields() const {
    for (const auto& field : fields) {
        if (!isEligibleForSubtitle(*field))
            continue;
        if (field->type == "username" || field->type == "email" || field->type == "phone" ||
            field->type == "url")
            return field->value->c_str();
    }
    return std::string();
}

std::string Item::makeSubtitleFromCardNumber() const {
    for (const auto& field : fields) {
        if (field->type != "ccNumber" || field->deleted || field->sensitive)
            continue;
        if (field->value->empty())
            return makeSubtitleFromFields();
        const std::string number = field->value->c_str();
        const std::u16string wide = StringUtils::utf8ToWide(number);
        if (wide.size() > 4)
            return "***** " + StringUtils::wideToUtf8(wide.substr(wide.size() - 4));
        return std::string();
    }
    return makeSubtitleFromFields();
}

std::string Item::makeSubtitleFromNote() const {
    if (note->empty())
        return std::string();
    const std::string trimmed = StringUtils::trim(note->c_str());
    auto lines = StringUtils::tokenize(trimmed, "\n");
    const std::string first = lines.empty() ? trimmed : lines.front();
    return utf16Length(first) >= 40 ? firstUtf16Units(first, 40) : first;
}

std::string Item::makeSubtitleFromIdentity() const {
    std::string first;
    std::string last;
    for (const auto& field : fields) {
        if (field->form_id == "firstname")
            first = StringUtils::trim(field->value->c_str());
        else if (field->form_id == "lastname")
            last = StringUtils::trim(field->value->c_str());
        if (!first.empty() && !last.empty())
            break;
    }
    return first + " " + last;
}

std::string Item::makeSubtitleFromFields() const {
    for (const auto& field : fields) {
        if (!isEligibleForSubtitle(*field) || StringUtils::endsWith(field->type, "options") ||
            field->type == "totp")
            continue;
        if (field->type == "multiline") {
            if (Logger::isLevelEnabled(LogLevel::Debug))
                LogMessage(LogLevel::Debug, "Item").append("Ovelin::Item::makeSubtitleFromFields");
            return firstLineCut(field->value->c_str());
        }
        return field->value->c_str();
    }
    return std::string();
}

// ---- summary JSON ----------------------------------------------------------

nlohmann::json Item::toJson(const std::unique_ptr<Item>& item) {
    nlohmann::json json = nlohmann::json::object();
    json["title"] = item->title;
    json["uuid"] = item->uuid;
    json["vault_uuid"] = item->vault_uuid;
    json["team_id"] = item->team_id;
    json["category"] = item->category;
    json["subtitle"] = item->subtitle;
    json["favorite"] = item->favorite;
    json["meta_updated_at"] = static_cast<std::uint64_t>(item->meta_updated_at);
    json["field_updated_at"] = static_cast<std::uint64_t>(item->field_updated_at);
    json["created_at"] = static_cast<std::uint64_t>(item->created_at);
    json["last_used"] = static_cast<std::uint64_t>(item->last_used);
    json["usage_count"] = item->usage_count;
    json["wearable"] = item->wearable;
    json["trashed"] = item->trashed;
    json["archived"] = item->archived;
    return json;
}

nlohmann::json Item::toJsonWithIcon(const std::unique_ptr<Item>& item, bool withFavUrl) {
    nlohmann::json json = toJson(item);
    json["icon"] = IconData::toJson(item->icon);
    if (withFavUrl)
        json["fav_url"] = ItemJsonServices::favUrlForIcon(item->icon);
    return json;
}

nlohmann::json Item::toJsonArrayWithIcon(const std::vector<std::unique_ptr<Item>>& items, bool withFavUrl) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& item : items)
        array.push_back(toJsonWithIcon(item, withFavUrl));
    return array;
}

} // namespace Ovelin
