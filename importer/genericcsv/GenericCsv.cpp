#include "genericcsv/GenericCsv.h"

#include <algorithm>

#include "framework/ImportFailure.h"
#include "framework/ImportFrame.h"
#include "framework/ImporterRegistry.h"
#include "framework/InputDecoding.h"
#include "framework/Text.h"
#include "framework/ValueHelpers.h"

namespace Ovelin {

namespace {
const ImporterRegistrar registrar(
    "GenericCsv", [] { return std::make_unique<GenericCsv>(); }, &GenericCsv::templates);

// Column names of other languages that mean an English field name.
const std::map<std::string, std::map<std::string, std::string>>& translations() {
    static const std::map<std::string, std::map<std::string, std::string>> table = {
        {"de", {{"Wachtwoord", "password"}}},
    };
    return table;
}

const std::string kBom = "\xEF\xBB\xBF";

// The uid of a lower-cased column name; the table's names are compared in lower case too.
const std::string* uidOf(const TemplateRecord& record, const std::string& lowerName) {
    for (const auto& [name, uid] : record.fields)
        if (Text::toLower(name) == lowerName)
            return &uid;
    return nullptr;
}
} // namespace

TemplateTable GenericCsv::templates() {
    return {
        {"creditcard",
         {"creditcard.default",
          {{"number", "1"},        {"type", "17"},        {"card type", "17"},
           {"cvv", "2"},           {"cvc", "2"},          {"expiry date", "4"},
           {"expiry", "4"},        {"expires", "4"},      {"valid from", "18"},
           {"bank", "6"},          {"bank name", "6"},    {"phone", "8"},
           {"if lost, call", "8"}, {"website", "14"},     {"url", "14"},
           {"username", "15"},     {"creditLimit", "10"}, {"cardholder", "0"},
           {"owner", "0"},         {"holder", "0"},       {"cash limit", "11"},
           {"credit limit", "10"}, {"limit", "11"},       {"password", "16"},
           {"interest", "12"},     {"pin", "3"}},
          {}}},
        {"login",
         {"login.default",
          {{"username", "10"},
           {"login", "10"},
           {"password", "11"},
           {"email", "12"},
           {"e-mail", "12"},
           {"url", "13"},
           {"website", "13"},
           {"website/url", "13"},
           {"url/website", "13"},
           {"totp", "102"},
           {"totp secret key", "102"}},
          {}}},
        {"note", {"note.default", {}, {}}},
        {"other", {"misc.other", {}, {}}},
    };
}

std::string GenericCsv::Parse(const std::string& path, const std::string& cardType) {
    ImportFrame frame;
    return frame.run([&] {
        if (cardType.empty())
            throw TextFailure("Use: -ty login/creditcard/note/other");
        ty_ = cardType;
        excludeField_ = {"Title", "title", "note", "Note", "Tags"};

        auto records = utils::ReadAllCsv(path);
        if (records.empty())
            throw std::out_of_range("index out of range [0] with length 0");
        std::vector<std::string> header = records[0];
        if (!header.empty() && header[0].size() > 3 && header[0].starts_with(kBom))
            header[0] = Text::replaceAll(header[0], kBom, "");
        bool hasTags = std::find(header.begin(), header.end(), "Tags") != header.end();
        records[0] = header;
        auto table = utils::MakeCsvTable(std::move(records), false);

        std::vector<std::vector<std::string>> paths;
        if (hasTags)
            for (const auto& row : table.rows)
                for (const auto& tag : Text::split(row.get("Tags"), "|"))
                    paths.push_back(Text::split(tag, ":"));
        folders_ = GenerateFoldersMap(paths);
        header_ = header;
        frame.setFolders(folders_.toRecords());

        for (std::size_t i = 0; i < table.rows.size(); ++i) {
            const RowTable& row = table.rows[i];
            const std::string& title = row.get("title").empty() ? row.get("name") : row.get("title");
            frame.item({title, static_cast<std::int64_t>(i) + 1},
                       [&] { return card(row, frame.currentField); });
        }
    });
}

JsonValue GenericCsv::card(const RowTable& row, std::string& currentField) const {
    auto rec = TemplateMap.find(ty_);
    if (rec == TemplateMap.end())
        throw ImportFailure("unknown card type " + ty_);
    const TemplateRecord& record = rec->second;
    const std::map<std::string, std::string>* translation = nullptr;
    if (Language != "en") {
        auto t = translations().find(Language);
        if (t != translations().end())
            translation = &t->second;
    }

    JsonArray fields;
    for (const auto& name : row.header().distinctNames()) {
        currentField = name;
        if (std::find(excludeField_.begin(), excludeField_.end(), name) != excludeField_.end())
            continue;
        const std::string& value = row.get(name);
        if (value.empty())
            continue;
        JsonObject field;
        field["value"] = value;
        std::string type = (ty_ == "creditcard" && name == "Number") ? "ccNumber" : FieldType(name);
        field["type"] = type;
        std::string display = name;
        if (name.starts_with("*")) {
            display = name.substr(1);
            field["sensitive"] = true;
        } else {
            field["sensitive"] = IsSensitive(type);
        }
        const std::string* uid = uidOf(record, Text::toLower(name));
        if (uid && !utils::UidExists(fields, *uid))
            field["uid"] = *uid;
        else
            field["label"] = display;
        if (translation) {
            auto e = translation->find(name);
            if (e != translation->end()) {
                std::string englishType = FieldType(e->second);
                field["type"] = englishType;
                field["sensitive"] = IsSensitive(englishType);
                const std::string* euid = uidOf(record, Text::toLower(e->second));
                if (euid && !utils::UidExists(fields, *euid))
                    field["uid"] = *euid;
                else
                    field["label"] = display;
            }
        }
        fields.emplace_back(std::move(field));
    }

    JsonArray folderIds;
    for (const auto& tag : Text::split(row.get("Tags"), "|"))
        if (const auto* f = folders_.find(Text::split(tag, ":").back()))
            folderIds.emplace_back(f->uuid);

    JsonObject item;
    item["template_type"] = record.templateId;
    item["category"] = utils::CategoryOf(record.templateId);
    item["title"] = row.has("Title") ? row.get("Title") : row.get("title");
    item["fields"] = fields.empty() ? JsonValue() : JsonValue(std::move(fields));
    item["note"] = row.has("Note") ? row.get("Note") : row.get("note");
    item["folders"] = JsonValue(std::move(folderIds));
    return JsonValue(std::move(item));
}

} // namespace Ovelin
