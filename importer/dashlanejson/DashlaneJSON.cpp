#include "dashlanejson/DashlaneJSON.h"

#include <map>
#include <set>
#include <vector>

#include "formatframe/FormatRun.h"
#include "framework/ImporterRegistry.h"
#include "framework/ImporterTables.h"
#include "framework/Text.h"
#include "framework/ValueHelpers.h"

namespace Ovelin {

namespace {

const ImporterRegistrar registrar(
    "DashlaneJSON", [] { return std::make_unique<DashlaneJSON>(); }, &DashlaneJSON::templates);

// Categories whose records carry their own title, and the key that holds it.
const std::map<std::string, std::string, std::less<>>& titleKeys() {
    static const std::map<std::string, std::string, std::less<>> table{
        {"ADDRESS", "addressName"},  {"AUTHENTIFIANT", "title"},     {"BANKSTATEMENT", "BankAccountName"},
        {"PERSONALWEBSITE", "Name"}, {"PAYMENTMEAN_PAYPAL", "Name"},
    };
    return table;
}

bool isSkippedKey(const std::string& key) {
    static const std::set<std::string, std::less<>> skipped{"LinkedIdentity", "AnonId", "note",
                                                            "PersonalNote"};
    if (skipped.count(key))
        return true;
    for (const auto& [category, titleKey] : titleKeys())
        if (key == titleKey)
            return true;
    return false;
}

// The title every record of a category without its own title key gets: PAYMENTMEANS_CREDITCARD
// gives Paymentmeans_creditcard.
std::string categoryTitle(const std::string& category) {
    return Text::titleCase(Text::toLower(category));
}

// A note member: a non-empty text gives the note, an absent or null one nothing.
const std::string* noteOf(const Json& record, std::string_view key) {
    const Json* note = SourceJson::member(record, key);
    if (!note)
        return nullptr;
    const std::string& text = SourceJson::text(*note, key);
    return text.empty() ? nullptr : &text;
}

} // namespace

TemplateTable DashlaneJSON::templates() {
    TemplateRecord login{"login.default",
                         {{"login", "10"},
                          {"Login", "10"},
                          {"password", "11"},
                          {"Password", "11"},
                          {"email", "12"},
                          {"domain", "13"}},
                         {}};
    TemplateRecord identity{
        "identity.default", {{"fullName", "130"}, {"dateOfBirth", "134"}, {"pseudo", "164"}}, {}};
    return {
        {"AUTHENTIFIANT", login},
        {"PAYMENTMEAN_PAYPAL", login},
        {"ADDRESS",
         {"misc.address",
          {{"receiver", "0"},
           {"addressFull", "3"},
           {"city", "4"},
           {"state", "5"},
           {"zipcode", "6"},
           {"country", "7"}},
          {}}},
        {"BANKSTATEMENT",
         {"finance.bankaccount",
          {{"BankAccountOwner", "0"},
           {"BankAccountBank", "4"},
           {"BankAccountBIC", "8"},
           {"BankAccountIBAN", "9"}},
          {}}},
        {"DRIVERLICENCE",
         {"license.driving",
          {{"Fullname", "0"},
           {"Number", "1"},
           {"ExpireDate", "5"},
           {"DeliveryDate", "6"},
           {"Sex", "8"},
           {"DateOfBirth", "9"}},
          {}}},
        {"EMAIL", {"computer.emailaccount", {{"email", "0"}, {"username", "1"}, {"password", "2"}}, {}}},
        {"IDCARD",
         {"misc.identity",
          {{"Fullname", "1"}, {"Number", "2"}, {"DeliveryDate", "5"}, {"ExpireDate", "6"}},
          {}}},
        {"IDENTITY", identity},
        {"COMPANY", identity},
        {"PASSPORT",
         {"travel.passport",
          {{"Fullname", "0"},
           {"Number", "2"},
           {"DateOfBirth", "5"},
           {"DeliveryPlace", "6"},
           {"DeliveryDate", "7"},
           {"ExpireDate", "8"},
           {"Sex", "14"}},
          {}}},
        {"PAYMENTMEANS_CREDITCARD",
         {"creditcard.default", {{"owner", "0"}, {"cardNumber", "1"}, {"bank", "6"}}, {}}},
        {"PHONE", {"misc.contact", {{"name 1", "0"}, {"name 2", "1"}, {"number", "3"}}, {}}},
        {"SOCIALSECURITYSTATEMENT",
         {"misc.socialsecurityno",
          {{"SocialSecurityFullname", "0"}, {"SocialSecurityNumber", "1"}, {"DateOfBirth", "2"}},
          {}}},
        {"FISCALSTATEMENT", {"finance.other", {{"FiscalNumber", "0"}, {"TeledeclarantNumber", "1"}}, {}}},
    };
}

std::string DashlaneJSON::Parse(const std::string& path, const std::string&) {
    FormatRun run;
    return run.run([&] {
        Json doc = SourceJson::parseObject(SourceJson::readFileOrEmpty(path));
        std::int64_t number = 1;
        for (const auto& [category, records] : doc.items()) {
            // A category has no single record to take a title from: its log entry is named after
            // the category, as the items of categories without a title key are.
            ItemMeta meta{categoryTitle(category), number++};
            const std::string name = category;
            const Json& list = records;
            run.unitOfMany(meta, [&] { return card(name, list, run.currentField()); });
        }
        run.setFolders(JsonArray{});
    });
}

std::pair<std::string, std::string> DashlaneJSON::templateOf(const std::string& category,
                                                             const Json& records) const {
    auto it = TemplateMap.find(category);
    if (it != TemplateMap.end())
        return {it->second.templateId, utils::CategoryOf(it->second.templateId)};
    if (records.empty())
        return {};
    std::vector<std::string> keys;
    for (const auto& [key, value] : SourceJson::object(records.front(), "record").items())
        keys.push_back(key);
    return utils::DetectTemplate(keys);
}

JsonArray DashlaneJSON::card(const std::string& category, const Json& records, std::string& label) const {
    SourceJson::list(records, category);
    auto [templateType, categoryId] = templateOf(category, records);
    auto titleKey = titleKeys().find(category);
    JsonArray items;
    for (const auto& record : records) {
        SourceJson::object(record, "record");
        JsonObject item;
        item["template_type"] = templateType;
        item["category"] = categoryId;
        if (titleKey != titleKeys().end())
            item["title"] = SourceJson::copyMember(record, titleKey->second);
        else
            item["title"] = categoryTitle(category);

        const std::string* note = category == "AUTHENTIFIANT" ? noteOf(record, "note") : nullptr;
        if (!note)
            note = noteOf(record, "PersonalNote");
        if (note)
            item["note"] = *note;

        item["fields"] = fields(category, record, label);
        items.emplace_back(std::move(item));
    }
    return items;
}

JsonArray DashlaneJSON::fields(const std::string& category, const Json& record, std::string& label) const {
    const TemplateRecord* templ = nullptr;
    if (auto it = TemplateMap.find(category); it != TemplateMap.end())
        templ = &it->second;
    JsonArray list;
    for (const auto& [key, value] : record.items()) {
        label = key;
        if (isSkippedKey(key))
            continue;
        if (key == "Sex" && SourceJson::text(value, "Sex") == "NO_TYPE")
            continue;
        if (value.is_string() && value.get_ref<const std::string&>().empty())
            continue;
        JsonObject field;
        field["value"] = SourceJson::copy(value);
        field["type"] = FieldType(key);
        utils::ApplyUidRule(field, list, templ, key, Text::titleCase(key));
        list.emplace_back(std::move(field));
    }
    return list;
}

} // namespace Ovelin
