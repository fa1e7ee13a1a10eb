#include "bitwardenjson/BitwardenJSON.h"

#include <array>
#include <map>
#include <vector>

#include "formatframe/FormatRun.h"
#include "framework/DateTime.h"
#include "framework/ImportFailure.h"
#include "framework/ImporterRegistry.h"
#include "framework/Text.h"
#include "framework/ValueHelpers.h"

namespace Ovelin {

namespace {

const ImporterRegistrar registrar(
    "BitwardenJSON", [] { return std::make_unique<BitwardenJSON>(); }, &BitwardenJSON::templates);

struct ItemType {
    const char* templateType;
    const char* category;
    const char* section; // "" for secure notes
};

const ItemType* itemType(double type) {
    static const std::array<ItemType, 4> types{{
        {"login.default", "login", "login"},
        {"note.default", "note", ""},
        {"creditcard.default", "creditcard", "card"},
        {"identity.default", "identity", "identity"},
    }};
    for (int t = 1; t <= 4; ++t)
        if (type == t)
            return &types[static_cast<std::size_t>(t - 1)];
    return nullptr;
}

const std::vector<std::string> kLoginKeys{"username", "password", "totp"};
const std::vector<std::string> kCardKeys{"cardholderName", "brand", "number", "expiry date", "code"};
const std::vector<std::string> kIdentityKeys{"title",   "firstName", "middleName",     "lastName",
                                             "street",  "city",      "state",          "postalCode",
                                             "country", "company",   "email",          "phone",
                                             "ssn",     "username",  "passportNumber", "licenseNumber"};

// Field types of card fields by lower-cased label.
const std::map<std::string, std::string, std::less<>>& cardFieldTypes() {
    static const std::map<std::string, std::string, std::less<>> table{
        {"cardholdername", "ccName"},
        {"brand", "ccType"},
        {"number", "ccNumber"},
        {"expiry date", "ccExpiry"},
        {"code", "ccCvc"},
        {"pin", "ccPin"},
        {"internet banking", "text"},
        {"username", "username"},
        {"login password", "password"},
        {"transaction password", "ccTxnpassword"},
        {"website", "url"},
        {"additional details", "section"},
        {"issuing bank", "ccBankname"},
        {"issued on", "ccValidfrom"},
        {"valid from", "ccValidfrom"},
        {"credit limit", "numeric"},
        {"withdrawal limit", "numeric"},
        {"interest rate", "numeric"},
    };
    return table;
}

bool startsWith(const std::string& s, std::string_view prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// Unix seconds of an export date, nothing when the member is absent, empty or not a date.
std::optional<std::int64_t> dateOf(const Json& item, std::string_view key) {
    const Json* v = SourceJson::member(item, key);
    if (!v || (v->is_string() && v->get_ref<const std::string&>().empty()))
        return std::nullopt;
    return utils::ParseRfc3339(SourceJson::text(*v, key));
}

} // namespace

TemplateTable BitwardenJSON::templates() {
    return {
        {"login",
         {"login.default",
          {{"username", "10"},
           {"password", "11"},
           {"e-mail", "12"},
           {"url", "13"},
           {"phone", "14"},
           {"security question", "15"},
           {"security answer", "16"},
           {"additional details", "101"},
           {"totp", "102"},
           {"TOTP", "102"}},
          {}}},
        {"card",
         {"creditcard.default",
          {{"cardholderName", "0"},
           {"number", "1"},
           {"code", "2"},
           {"pin", "3"},
           {"expiry date", "4"},
           {"issuing bank", "6"},
           {"issued on", "7"},
           {"transaction password", "9"},
           {"credit limit", "10"},
           {"withdrawal limit", "11"},
           {"interest rate", "12"},
           {"website", "14"},
           {"additional details", "14"},
           {"username", "15"},
           {"login password", "16"},
           {"brand", "17"},
           {"valid from", "18"},
           {"internet banking", "103"}},
          {}}},
        {"identity",
         {"identity.default",
          {{"title", "129"},
           {"firstName", "130"},
           {"middleName", "131"},
           {"lastName", "132"},
           {"company", "137"},
           {"street", "143"},
           {"city", "144"},
           {"state", "145"},
           {"country", "146"},
           {"postalCode", "147"},
           {"phone", "151"},
           {"username", "164"},
           {"email", "165"},
           {"ssn", "212"}},
          {}}},
    };
}

std::string BitwardenJSON::typeOfField(const std::string& label, const std::string& templateType) const {
    if (templateType == "creditcard.default") {
        auto it = cardFieldTypes().find(Text::toLower(label));
        if (it != cardFieldTypes().end())
            return it->second;
    }
    return FieldType(label);
}

std::string BitwardenJSON::Parse(const std::string& path, const std::string&) {
    FormatRun run;
    folders_ = FolderTable();
    return run.run([&] {
        Json doc = SourceJson::parseObject(SourceJson::readFileOrEmpty(path));

        bool collections = !SourceJson::present(doc, "folders");
        const Json& entries = SourceJson::listMember(doc, collections ? "collections" : "folders");
        std::vector<std::string> names;
        for (const auto& entry : entries)
            names.push_back(SourceJson::textMember(SourceJson::object(entry, "folder"), "name"));

        // A name with "/" is a path only when its first segment names another folder of the
        // export; otherwise the slash is part of the folder's name.
        std::vector<std::vector<std::string>> paths;
        for (const auto& name : names) {
            auto segments = Text::split(name, "/");
            bool nested = false;
            for (const auto& other : names)
                if (other == segments.front())
                    nested = true;
            paths.push_back(nested ? segments : std::vector<std::string>{name});
        }
        folders_ = GenerateFoldersMap(paths);

        const Json& items = SourceJson::listMember(doc, "items");
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Json& item = SourceJson::object(items[i], "item");
            ItemMeta meta{SourceJson::copyMember(item, "name"), static_cast<std::int64_t>(i) + 1};
            run.unit(meta, [&] { return card(item, entries, collections, run.currentField()); });
        }
        run.setFolders(folders_.toRecords());
    });
}

JsonValue BitwardenJSON::card(const Json& item, const Json& entries, bool entriesAreCollections,
                              std::string& label) const {
    const Json* typeValue = SourceJson::rawMember(item, "type");
    if (!typeValue)
        throw ImportFailure("type: missing");
    const ItemType* type = itemType(SourceJson::number(*typeValue, "type"));
    if (!type)
        throw ImportFailure("type: unknown item type " + typeValue->dump());

    JsonObject record;
    record["template_type"] = type->templateType;
    record["category"] = type->category;

    const Json* name = SourceJson::rawMember(item, "name");
    if (!name)
        throw ImportFailure("name: missing");
    const std::string& title = SourceJson::text(*name, "name");
    if (!title.empty())
        record["title"] = title;

    if (auto created = dateOf(item, "creationDate"))
        record["createdAt"] = *created;
    if (auto revised = dateOf(item, "revisionDate"))
        record["updated_at"] = *revised;

    record["fields"] = fields(item, type->templateType, label);

    const Json* favorite = SourceJson::rawMember(item, "favorite");
    if (!favorite)
        throw ImportFailure("favorite: missing");
    record["favorite"] = SourceJson::boolean(*favorite, "favorite") ? 1 : 0;

    if (const Json* notes = SourceJson::member(item, "notes"))
        record["note"] = SourceJson::copy(*notes);

    JsonArray folderIds;
    if (auto folder = folderName(item, entries, entriesAreCollections)) {
        if (const auto* entry = folders_.find(*folder)) {
            folderIds.emplace_back(entry->uuid);
        } else {
            auto segments = Text::split(*folder, "/");
            if (const auto* last = folders_.find(segments.back()))
                folderIds.emplace_back(last->uuid);
        }
    }
    record["folders"] = std::move(folderIds);
    return JsonValue(std::move(record));
}

std::optional<std::string> BitwardenJSON::folderName(const Json& item, const Json& entries,
                                                     bool entriesAreCollections) const {
    std::optional<std::string> name;
    if (const Json* folderId = SourceJson::member(item, "folderId")) {
        for (const auto& entry : entries) {
            const Json* id = SourceJson::rawMember(entry, "id");
            if (id && *id == *folderId)
                name = SourceJson::textMember(entry, "name"); // a later match wins
        }
    }
    // Organisation exports file items by collection: the first collection of the item that the
    // export lists holds it.
    if (!name && entriesAreCollections) {
        if (const Json* ids = SourceJson::member(item, "collectionIds"); ids && ids->is_array()) {
            for (const auto& wanted : *ids) {
                for (const auto& entry : entries) {
                    const Json* id = SourceJson::member(entry, "id");
                    if (id && *id == wanted)
                        return SourceJson::textMember(entry, "name");
                }
            }
        }
    }
    return name;
}

JsonArray BitwardenJSON::fields(const Json& item, const std::string& templateType, std::string& label) const {
    std::string sectionName;
    for (int t = 1; t <= 4; ++t)
        if (itemType(t)->templateType == templateType)
            sectionName = itemType(t)->section;

    // The standard keys of the item's section, with the values the export spreads over several
    // members put together first.
    Json section;
    const std::vector<std::string>* keys = nullptr;
    std::vector<std::string> cardKeys;
    if (sectionName == "login") {
        keys = &kLoginKeys;
    } else if (sectionName == "card") {
        section = SourceJson::objectMember(item, "card");
        cardKeys = kCardKeys;
        const Json* month = SourceJson::member(section, "expMonth");
        const Json* year = SourceJson::member(section, "expYear");
        if (month && year) {
            section["expiry date"] =
                SourceJson::text(*month, "expMonth") + "/" + SourceJson::text(*year, "expYear");
        } else {
            if (!month)
                section["expMonth"] = "";
            if (!year)
                section["expYear"] = "";
            cardKeys.push_back("expMonth");
            cardKeys.push_back("expYear");
        }
        keys = &cardKeys;
    } else if (sectionName == "identity") {
        section = SourceJson::objectMember(item, "identity");
        std::vector<std::string> lines;
        for (const char* key : {"address1", "address2", "address3"}) {
            const Json* line = SourceJson::member(section, key);
            std::string text = line ? SourceJson::text(*line, key) : std::string();
            if (!text.empty())
                lines.push_back(text);
        }
        section["street"] = Text::join(lines, ", ");
        keys = &kIdentityKeys;
    }

    const TemplateRecord* templ = nullptr;
    if (!sectionName.empty()) {
        auto it = TemplateMap.find(sectionName);
        if (it != TemplateMap.end())
            templ = &it->second;
    }

    JsonArray list;
    if (keys) {
        for (const auto& key : *keys) {
            label = Text::titleCase(key);
            if (sectionName == "login")
                section = SourceJson::objectMember(item, "login");
            const Json* value = SourceJson::member(section, key);
            if (!value)
                continue;
            JsonObject field;
            field["value"] = SourceJson::copy(*value);
            std::string fieldType = typeOfField(label, templateType);
            utils::ApplyUidRule(field, list, templ, key, label);
            bool sensitive = IsSensitive(fieldType);
            if (startsWith(label, "PassportNumber")) {
                fieldType = "text";
                sensitive = false;
            }
            field["type"] = fieldType;
            field["sensitive"] = sensitive;
            list.emplace_back(std::move(field));
        }
    }

    if (sectionName == "login") {
        const Json& login = SourceJson::objectMember(item, "login");
        if (const Json* uris = SourceJson::member(login, "uris")) {
            const Json& entries = SourceJson::list(*uris, "uris");
            for (std::size_t i = 0; i < entries.size(); ++i) {
                label = "Url";
                const Json* uri = SourceJson::member(SourceJson::object(entries[i], "uris"), "uri");
                if (!uri)
                    continue;
                JsonObject field;
                field["value"] = SourceJson::copy(*uri);
                field["type"] = FieldType("Url");
                // Only the first address is the login's own; the others are alternatives.
                if (i == 0)
                    utils::ApplyUidRule(field, list, templ, "url", "Url");
                else
                    field["label"] = "Url";
                list.emplace_back(std::move(field));
            }
        }
    }

    if (const Json* custom = SourceJson::member(item, "fields")) {
        int unnamed = 1;
        for (const auto& element : SourceJson::list(*custom, "fields")) {
            SourceJson::object(element, "fields");
            const Json* value = SourceJson::member(element, "value");
            if (!value)
                continue;
            if (const Json* name = SourceJson::member(element, "name"))
                label = Text::titleCase(SourceJson::text(*name, "name"));
            else
                label = "Field " + std::to_string(unnamed++);
            JsonObject field;
            field["value"] = SourceJson::copy(*value);
            if (templ) {
                auto it = templ->fields.find(Text::toLower(label));
                if (it != templ->fields.end() && !utils::UidExists(list, it->second)) {
                    field["uid"] = it->second;
                    list.emplace_back(std::move(field));
                    continue;
                }
            }
            field["label"] = label;
            field["type"] = "text";
            const Json* kind = SourceJson::rawMember(element, "type");
            if (!kind)
                throw ImportFailure("type: missing");
            if (SourceJson::number(*kind, "type") == 1) // hidden field
                field["sensitive"] = true;
            list.emplace_back(std::move(field));
        }
    }
    return list;
}

} // namespace Ovelin
