#include "passwordboss/PasswordBoss.h"

#include <set>
#include <vector>

#include "formatframe/FormatRun.h"
#include "framework/ImportFailure.h"
#include "framework/ImporterRegistry.h"
#include "framework/Text.h"
#include "framework/ValueHelpers.h"

namespace Ovelin {

namespace {

const ImporterRegistrar registrar(
    "PasswordBoss", [] { return std::make_unique<PasswordBoss>(); }, &PasswordBoss::templates);

// Members of "identifiers" that hold no item data of their own.
bool isIgnoredMember(const std::string& key) {
    static const std::set<std::string, std::less<>> ignored{
        "ignoreItemInSecurityScore",  "remote_connection", "windows_application", "note", "notes",
        "password_visible_recipient", "password_age"};
    return ignored.count(key) != 0;
}

// The uid of a label in the record's template when no field of the list has taken it yet.
const std::string* freeUid(const TemplateRecord& templ, const JsonArray& list, const std::string& label) {
    auto it = templ.fields.find(label);
    if (it == templ.fields.end() || utils::UidExists(list, it->second))
        return nullptr;
    return &it->second;
}

std::string textOf(const Json& record, std::string_view key) {
    const Json* v = SourceJson::rawMember(record, key);
    if (!v)
        throw ImportFailure(std::string(key) + ": missing");
    return SourceJson::text(*v, key);
}

} // namespace

TemplateTable PasswordBoss::templates() {
    TemplateRecord website{
        "login.default", {{"username", "10"}, {"password", "11"}, {"URL", "13"}, {"totp", "102"}}, {}};
    TemplateRecord email{"computer.emailaccount",
                         {{"email", "0"},
                          {"username", "1"},
                          {"password", "2"},
                          {"smtp_server", "5"},
                          {"port", "7"},
                          {"type", "15"}},
                         {}};
    TemplateRecord other{"misc.other", {}, {}};
    return {
        {"Website", website},
        {"Application", website},
        {"WiFi", {"computer.wifi", {{"encryption", "3"}, {"password", "4"}}, {}}},
        {"SSHKey", {"computer.other", {}, {}}},
        {"Server",
         {"computer.server",
          {{"server_address", "8"}, {"port", "19"}, {"username", "175"}, {"password", "176"}},
          {}}},
        {"InstantMessenger",
         {"computer.messaging",
          {{"server_address", "2"}, {"port", "3"}, {"username", "5"}, {"password", "6"}},
          {}}},
        {"EmailAccount", email},
        {"Email", email},
        {"Database",
         {"computer.database",
          {{"server_address", "0"}, {"port", "1"}, {"database", "2"}, {"username", "3"}, {"password", "4"}},
          {}}},
        {"Address",
         {"misc.address", {{"city", "4"}, {"state", "5"}, {"zipCode", "6"}, {"country", "7"}}, {}}},
        {"Company", other},
        {"Names",
         {"identity.default", {{"firstName", "130"}, {"middleName", "131"}, {"lastName", "132"}}, {}}},
        {"PhoneNumber", {"misc.contact", {{"phoneNumber", "3"}}, {}}},
        {"Bank",
         {"finance.bankaccount",
          {{"nameOnAccount", "0"},
           {"accountNumber", "2"},
           {"bank_name", "4"},
           {"routingNumber", "5"},
           {"swift", "8"},
           {"iban", "9"},
           {"pin", "12"},
           {"bank_phone", "25"}},
          {}}},
        {"CreditCard",
         {"creditcard.default",
          {{"nameOnCard", "0"},
           {"cardNumber", "1"},
           {"security_code", "2"},
           {"pin", "3"},
           {"expires", "4"},
           {"issuingBank", "6"},
           {"issueDate", "7"},
           {"cardType", "17"}},
          {}}},
        {"AlarmCode", other},
        {"DriverLicense",
         {"license.driving",
          {{"fullName", "0"},
           {"driverLicenseNumber", "1"},
           {"state", "3"},
           {"country", "4"},
           {"expires", "5"}},
          {}}},
        {"EstatePlan", other},
        {"FrequentFlyer", {"travel.freqflyer", {{"frequent_flyer_number", "1"}, {"airline", "8"}}, {}}},
        {"GenericNote", {"note.default", {}, {}}},
        {"HealthInsurance", {"finance.insurance", {{"insurance_company", "0"}, {"memberID", "11"}}, {}}},
        {"HotelRewards",
         {"travel.hotelreservation",
          {{"hotel", "0"}, {"phoneNumber", "7"}, {"membership_number", "15"}},
          {}}},
        {"Insurance",
         {"finance.insurance",
          {{"insurance_company", "0"},
           {"policy_number", "2"},
           {"type", "3"},
           {"agent", "16"},
           {"agent_phone_number", "18"},
           {"renewal_date", "21"}},
          {}}},
        {"MemberIDs", {"misc.membership", {{"memberID", "1"}, {"fullName", "10"}}, {}}},
        {"Passport",
         {"travel.passport",
          {{"fullName", "0"},
           {"passportNumber", "2"},
           {"dateOfBirth", "5"},
           {"issueDate", "7"},
           {"expires", "8"},
           {"placeOfIssue", "9"},
           {"nationality", "15"}},
          {}}},
        {"Prescription",
         {"misc.prescription",
          {{"prescription_number", "0"},
           {"doctor", "2"},
           {"pharmacy", "3"},
           {"pharmacy_phone", "4"},
           {"medicine", "7"}},
          {}}},
        {"SocialSecurity",
         {"misc.socialsecurityno", {{"fullName", "0"}, {"ssn", "1"}, {"dateOfBirth", "2"}}, {}}},
        {"SoftwareLicense",
         {"license.software",
          {{"version", "0"},
           {"license_key", "1"},
           {"publisher", "8"},
           {"purchase_date", "13"},
           {"order_number", "14"},
           {"number_of_licenses", "17"},
           {"price", "181"}},
          {}}},
    };
}

std::string PasswordBoss::Parse(const std::string& path, const std::string&) {
    FormatRun run;
    folders_ = FolderTable();
    return run.run([&] {
        Json doc = SourceJson::parseObject(SourceJson::readFileOrEmpty(path));
        const Json& items = SourceJson::listMember(doc, "items");

        // Every tag becomes a folder of its own, shared by all items that carry it.
        std::vector<std::vector<std::string>> paths;
        for (const auto& item : items) {
            const Json* tags = SourceJson::rawMember(SourceJson::object(item, "item"), "tags");
            if (tags && tags->is_array())
                for (const auto& tag : *tags)
                    paths.push_back({SourceJson::text(tag, "tags")});
        }
        folders_ = GenerateFoldersMap(paths);

        for (std::size_t i = 0; i < items.size(); ++i) {
            const Json& item = items[i];
            ItemMeta meta{SourceJson::copyMember(item, "name"), static_cast<std::int64_t>(i) + 1};
            run.unit(meta, [&] { return card(item, run.currentField()); });
        }
        run.setFolders(folders_.toRecords());
    });
}

JsonValue PasswordBoss::card(const Json& record, std::string& label) const {
    std::string type = textOf(record, "type");
    auto templ = TemplateMap.find(type);
    if (templ == TemplateMap.end())
        throw ImportFailure("type: unknown record type \"" + type + "\"");

    JsonObject item;
    item["template_type"] = templ->second.templateId;
    item["category"] = utils::CategoryOf(templ->second.templateId);
    std::string name = textOf(record, "name");
    if (!name.empty())
        item["title"] = name;
    item["fields"] = fields(record, templ->second, label);

    const Json& identifiers = SourceJson::objectMember(record, "identifiers");
    if (const Json* notes = SourceJson::member(identifiers, "notes"))
        item["note"] = SourceJson::copy(*notes);

    JsonArray folders;
    if (const Json* tags = SourceJson::member(record, "tags")) {
        for (const auto& tag : SourceJson::list(*tags, "tags"))
            if (const auto* entry = folders_.find(SourceJson::text(tag, "tags")))
                folders.emplace_back(entry->uuid);
    }
    item["folders"] = std::move(folders);
    return JsonValue(std::move(item));
}

JsonArray PasswordBoss::fields(const Json& record, const TemplateRecord& templ, std::string& label) const {
    JsonArray list;
    auto add = [&](JsonValue value, const std::string& labelText, const std::string& type, bool sensitive) {
        JsonObject field;
        field["value"] = std::move(value);
        if (const std::string* uid = freeUid(templ, list, labelText)) {
            field["uid"] = *uid;
        } else {
            field["label"] = Text::unicodeTitleCase(labelText);
            field["type"] = type;
            field["sensitive"] = sensitive;
        }
        list.emplace_back(std::move(field));
    };

    if (const Json* url = SourceJson::member(record, "login_url")) {
        label = "URL";
        JsonObject field;
        field["value"] = SourceJson::copy(*url);
        if (const std::string* uid = freeUid(templ, list, "URL")) {
            field["uid"] = *uid;
        } else {
            field["label"] = "URL";
            field["type"] = "url";
            field["sensitive"] = IsSensitive("url");
        }
        list.emplace_back(std::move(field));
    }

    const Json* identifiers = SourceJson::rawMember(record, "identifiers");
    if (!identifiers || !identifiers->is_object())
        return list;

    const std::string type = SourceJson::textMember(record, "type");
    const bool mergeNames = type != "Names" && SourceJson::present(*identifiers, "firstName");
    const bool mergePhone = type == "PhoneNumber" && SourceJson::present(*identifiers, "phoneNumber");

    for (const auto& [key, value] : identifiers->items()) {
        label = key;
        if (isIgnoredMember(key) || value.is_null())
            continue;

        if (key == "custom_fields") {
            for (const auto& element : SourceJson::list(value, key)) {
                SourceJson::object(element, key);
                const Json* customValue = SourceJson::rawMember(element, "value");
                if (!customValue)
                    continue;
                const std::string& name = SourceJson::textMember(element, "name");
                if (customValue->is_string() && customValue->get_ref<const std::string&>().empty())
                    continue;
                JsonObject field;
                field["value"] = SourceJson::copy(*customValue);
                if (const std::string* uid = freeUid(templ, list, name)) {
                    field["uid"] = *uid;
                } else {
                    std::string fieldType = FieldType(SourceJson::textMember(element, "type"));
                    field["label"] = name;
                    field["type"] = fieldType;
                    field["sensitive"] = IsSensitive(fieldType);
                }
                list.emplace_back(std::move(field));
            }
            continue;
        }

        // The parts of a name and of a phone number are kept as one field. A lone last name or
        // country code stays a field of its own, so nothing of the record is lost.
        if (mergeNames && key == "lastName")
            continue;
        if (mergePhone && key == "phone_code")
            continue;

        std::string labelText = key;
        JsonValue fieldValue;
        if (mergeNames && key == "firstName") {
            labelText = "fullName";
            std::string first = SourceJson::text(value, "firstName");
            const Json* last = SourceJson::rawMember(*identifiers, "lastName");
            if (!last)
                throw ImportFailure("lastName: missing");
            fieldValue = utils::MergeStringList({first, SourceJson::text(*last, "lastName")}, " ");
        } else if (mergePhone && key == "phoneNumber") {
            std::string number = SourceJson::text(value, "phoneNumber");
            const Json* code = SourceJson::rawMember(*identifiers, "phone_code");
            if (!code)
                throw ImportFailure("phone_code: missing");
            fieldValue = utils::MergeStringList({SourceJson::text(*code, "phone_code"), number}, "-");
        } else if (value.is_boolean()) {
            fieldValue = value.get<bool>() ? "true" : "false";
        } else {
            fieldValue = SourceJson::copy(value);
        }

        std::string fieldType = FieldType(labelText);
        bool sensitive = IsSensitive(fieldType);
        if (key == "passphrase" || key == "license_key") {
            fieldType = "text";
            sensitive = true;
        }
        add(std::move(fieldValue), labelText, fieldType, sensitive);
    }
    return list;
}

} // namespace Ovelin
