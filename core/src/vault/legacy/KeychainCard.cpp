#include "vault/legacy/KeychainCard.h"

#include "constants/LegacyFieldTypes.h"
#include "utils/StringUtils.h"
#include "vault/JsonFields.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace Ovelin {

namespace {

const char* const kFormat4Types[] = {"text", "password", "pin",       "numeric", "date", "email",
                                     "url",  "phone",    "separator", "note",    "none", "username"};

// Leading blanks, a sign, digits; the rest is ignored. Anything else throws.
std::int32_t readInt(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
        throw std::invalid_argument("not a number: " + text);
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            throw std::out_of_range("number out of range: " + text);
    }
    value = negative ? -value : value;
    if (value > INT_MAX || value < INT_MIN)
        throw std::out_of_range("number out of range: " + text);
    return static_cast<std::int32_t>(value);
}

std::int64_t readTime(const std::string& text) {
    const std::int32_t value = readInt(text);
    if (value != 1)
        return value;
    // "1.49e9" reads as 1 above: take it as a floating-point number instead.
    return static_cast<std::int64_t>(std::strtod(text.c_str(), nullptr));
}

std::vector<std::string> splitTabs(const std::string& text) {
    std::vector<std::string> tokens;
    std::string current;
    for (char c : text) {
        if (c == '\t') {
            tokens.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        tokens.push_back(current);
    return tokens;
}

std::int64_t flexibleNumber(const nlohmann::json& value, std::int64_t fallback) {
    if (value.is_number_float())
        return static_cast<std::int64_t>(value.get<double>());
    if (value.is_number())
        return value.get<std::int64_t>();
    if (value.is_string())
        return readInt(value.get<std::string>());
    return fallback;
}

std::size_t utf16Units(unsigned char lead) {
    return lead >= 0xF0 ? 2 : 1;
}

std::size_t utf8Length(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// The first count UTF-16 code units of a UTF-8 text.
std::string firstUnits(const std::string& text, std::size_t count) {
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (units + utf16Units(lead) > count)
            break;
        units += utf16Units(lead);
        i += utf8Length(lead);
    }
    return text.substr(0, std::min(i, text.size()));
}

} // namespace

void KeychainField::fixAndroidType() {
    if (label == "Autofill Info" && std::strncmp(value.c_str(), "android://", 10) == 0)
        type = ".Android#";
}

void KeychainCard::computeCreatedTime() {
    createdTime = updateTime;
    for (const KeychainField& field : fields)
        if (!field.value.empty() && field.updateTime < createdTime)
            createdTime = field.updateTime;
}

void KeychainCard::readTabbedData(const SecureMemory::ByteArray& payload) {
    const std::string text(reinterpret_cast<const char*>(payload.data),
                           payload.length > 0 ? strnlen(reinterpret_cast<const char*>(payload.data),
                                                        static_cast<std::size_t>(payload.length))
                                              : 0);
    const std::vector<std::string> tokens = splitTabs(text);
    if (tokens.size() >= 7) {
        uuid = tokens[0];
        updateTime = readTime(tokens[1]);
        templateType = tokens[2];
        iconId = readInt(tokens[3]);
        name = tokens[4];
        note = tokens[5];
        const std::int32_t count = readInt(tokens[6]);
        std::size_t at = 7;
        for (std::int32_t n = 0; n < count && at + 6 <= tokens.size(); ++n, at += 6) {
            KeychainField field;
            const std::int32_t uid = readInt(tokens[at]);
            field.deleted = uid < 0;
            field.uid = uid < 0 ? -uid : uid;
            field.updateTime = readTime(tokens[at + 1]);
            field.label = tokens[at + 2];
            field.value.assign(tokens[at + 3].c_str());
            const std::int32_t type = readInt(tokens[at + 4]);
            if (type < 0 || type > 11)
                throw std::out_of_range("unknown field type " + std::to_string(type));
            field.type = kFormat4Types[type];
            field.sensitive = readInt(tokens[at + 5]) != 0;
            fields.push_back(std::move(field));
        }
        computeCreatedTime();
    } else if (tokens.size() >= 5) {
        uuid = tokens[0];
        updateTime = readInt(tokens[1]);
        templateType = tokens[2];
        iconId = readInt(tokens[3]);
        name = tokens[4] + "Not Upgraded";
        note = tokens.size() > 5 ? tokens[5] : std::string();
        createdTime = updateTime;
    } else {
        return;
    }
    category = templateType.substr(0, templateType.find('.'));
}

bool KeychainCard::readCardJSON(const SecureMemory::ByteArray* payload) {
    if (payload == nullptr || payload->length <= 0)
        return false;
    try {
        const std::size_t length =
            strnlen(reinterpret_cast<const char*>(payload->data), static_cast<std::size_t>(payload->length));
        const nlohmann::json card =
            nlohmann::json::parse(reinterpret_cast<const char*>(payload->data),
                                  reinterpret_cast<const char*>(payload->data) + length);
        const nlohmann::json& id = JsonFields::member(card, "uuid");
        uuid = id.is_null() ? std::string() : id.get<std::string>();
        const nlohmann::json& time = JsonFields::member(card, "updatetime");
        if (time.is_number() || time.is_string())
            updateTime = static_cast<std::int32_t>(flexibleNumber(time, 0));
        iconId = static_cast<std::int32_t>(JsonFields::number(JsonFields::member(card, "iconid")));
        name = JsonFields::member(card, "name").get<std::string>();
        note = JsonFields::member(card, "note").get<std::string>();
        templateType = JsonFields::member(card, "templatetype").get<std::string>();
        const nlohmann::json& list = JsonFields::member(card, "fields");
        if (!list.is_null()) {
            for (const nlohmann::json& element : list) {
                KeychainField field;
                const nlohmann::json& uid = JsonFields::member(element, "uid");
                field.uid = uid.is_number() || uid.is_string()
                                ? static_cast<std::int32_t>(flexibleNumber(uid, -1))
                                : -1;
                const nlohmann::json& updated = JsonFields::member(element, "updatetime");
                field.updateTime = updated.is_string()   ? readInt(updated.get<std::string>())
                                   : updated.is_number() ? flexibleNumber(updated, 0)
                                                         : 0;
                field.label = JsonFields::member(element, "label").get<std::string>();
                const std::string value = JsonFields::member(element, "value").get<std::string>();
                const std::string payloadType = JsonFields::member(element, "type").get<std::string>();
                field.sensitive = JsonFields::number(JsonFields::member(element, "sensitive")) != 0;
                field.deleted = JsonFields::number(JsonFields::member(element, "isdeleted")) != 0;
                std::string stored = value;
                if (StringUtils::endsWith(payloadType, "options")) {
                    const std::size_t dash = value.rfind('-');
                    if (dash != std::string::npos)
                        stored = value.substr(dash + 1);
                }
                field.value.assign(stored.c_str());
                field.type = convertLegacyCardFieldType(payloadType);
                field.fixAndroidType();
                if (StringUtils::endsWith(field.type, "password")) {
                    const nlohmann::json& history = JsonFields::member(element, "history");
                    if (history.is_array())
                        for (const nlohmann::json& entry : history) {
                            const nlohmann::json& at = JsonFields::member(entry, "updatetime");
                            KeychainFieldHistory old;
                            old.updateTime = at.is_string()   ? readInt(at.get<std::string>())
                                             : at.is_number() ? flexibleNumber(at, 0)
                                                              : 0;
                            old.value = JsonFields::member(entry, "value").get<std::string>();
                            field.history.push_back(std::move(old));
                        }
                }
                fields.push_back(std::move(field));
            }
        }
        computeCreatedTime();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void KeychainCard::readFormFieldsJSON(const std::string& text) {
    if (text.empty())
        return;
    const nlohmann::json settings = nlohmann::json::parse(text);
    const nlohmann::json& autoSubmitValue = JsonFields::member(settings, "autosubmit_login");
    if (!autoSubmitValue.is_null()) {
        if (autoSubmitValue.is_number())
            autoSubmit = JsonFields::number(autoSubmitValue) != 0;
        else if (autoSubmitValue.is_string())
            autoSubmit = readInt(autoSubmitValue.get<std::string>()) != 0;
        else
            autoSubmit = true;
    }
    const nlohmann::json& watch = JsonFields::member(settings, "WATCHFIELDUIDS");
    if (!watch.is_null()) {
        for (const nlohmann::json& uid : watch)
            watchFieldUids.push_back(static_cast<std::int32_t>(flexibleNumber(uid, 0)));
    } else {
        for (const KeychainField& field : fields)
            if (!field.deleted)
                watchFieldUids.push_back(field.uid);
    }
}

void KeychainCard::makeSubtitleFromFields() {
    std::string result;
    auto usable = [](const KeychainField& f) { return !f.deleted && !f.sensitive && !f.value.empty(); };
    if (templateType == "login.default") {
        for (const KeychainField& f : fields)
            if (usable(f) &&
                (f.type == "username" || f.type == "email" || f.type == "phone" || f.type == "url")) {
                result = f.value.c_str();
                break;
            }
    } else if (templateType == "note.default") {
        const std::string trimmed = StringUtils::trim(note);
        const std::string line = trimmed.substr(0, trimmed.find('\n'));
        result = line.size() >= 40 ? firstUnits(line, 40) : line;
    } else if (templateType == "creditcard.default") {
        for (const KeychainField& f : fields)
            if (!f.deleted && !f.sensitive && (f.type == "card_number" || f.type == "ccNumber")) {
                const std::string number = f.value.c_str();
                if (number.size() > 4)
                    result = "***** " + number.substr(number.size() - 4);
                break;
            }
    } else {
        for (const KeychainField& f : fields)
            if (usable(f) && !StringUtils::endsWith(f.type, "options") && f.type != "totp") {
                result = f.value.c_str();
                break;
            }
    }
    subtitle = StringUtils::trim(result);
}

void KeychainCard::removeSeparatorFields() {
    fields.erase(std::remove_if(fields.begin(), fields.end(),
                                [](const KeychainField& f) { return f.type == "separator"; }),
                 fields.end());
}

void KeychainCard::clearFieldLabels() {
    for (KeychainField& field : fields)
        field.label.clear();
}

KeychainField* KeychainCard::findFieldByUid(std::int32_t uid) {
    for (KeychainField& field : fields)
        if (field.uid == uid)
            return &field;
    return nullptr;
}

void KeychainCard::removeFieldByUid(std::int32_t uid) {
    for (auto it = fields.rbegin(); it != fields.rend(); ++it)
        if (it->uid == uid) {
            fields.erase(std::next(it).base());
            return;
        }
}

KeychainAttachment::KeychainAttachment(std::string attachmentUuid, std::string card,
                                       const std::string& metadataJson,
                                       std::unique_ptr<SecureMemory::ByteArray> bytes, std::int64_t when)
    : uuid(std::move(attachmentUuid)), cardUuid(std::move(card)), time(when), data(std::move(bytes)) {
    const nlohmann::json meta = nlohmann::json::parse(metadataJson);
    fileName = JsonFields::member(meta, "filename").get<std::string>();
    kind = JsonFields::member(meta, "kind").get<std::string>();
    const nlohmann::json& sizeValue = JsonFields::member(meta, "size");
    if (sizeValue.is_number() || sizeValue.is_string())
        size = static_cast<std::int32_t>(flexibleNumber(sizeValue, 0));
    const nlohmann::json& orderValue = JsonFields::member(meta, "orde");
    if (orderValue.is_number() || orderValue.is_string())
        order = static_cast<std::int32_t>(flexibleNumber(orderValue, 0));
}

} // namespace Ovelin
