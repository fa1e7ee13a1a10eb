#include "remembear/Remembear.h"

#include "framework/ImportFailure.h"
#include "framework/CsvItems.h"
#include "framework/ImportFrame.h"
#include "framework/ImporterRegistry.h"
#include "framework/InputDecoding.h"
#include "framework/Text.h"
#include "framework/ValueHelpers.h"

namespace Ovelin {

namespace {
const ImporterRegistrar registrar(
    "Remembear", [] { return std::make_unique<Remembear>(); }, &Remembear::templates);

bool givesNoField(const std::string& c) {
    return c == "trash" || c == "hint" || c == "type" || c == "notes" || c == "name" || c == "dateCreated" ||
           c == "dateUpdated" || c == "expiryYear";
}
} // namespace

TemplateTable Remembear::templates() {
    return {
        {"LoginItem", {"login.default", {{"website", "13"}, {"username", "10"}, {"password", "11"}}, {}}},
        {"CreditCardItem",
         {"creditcard.default",
          {{"cardholder", "0"},
           {"number", "1"},
           {"verification", "2"},
           {"pin", "3"},
           {"Expiry date", "4"},
           {"cardType", "17"}},
          {}}},
        {"NoteItem", {"note.default", {}, {}}},
    };
}

std::string Remembear::Parse(const std::string& path, const std::string&) {
    ImportFrame frame;
    return frame.run([&] {
        auto table = utils::ReadCsvTable(path);
        CsvItems::convertRows(
            frame, table.rows, [](const RowTable& row) { return row.get("name"); },
            [&](const RowTable& row) { return card(row, frame.currentField); });
    });
}

JsonValue Remembear::card(const RowTable& row, std::string& currentField) const {
    std::string type(Text::trim(row.get("type"), " "));
    auto it = TemplateMap.find(type);
    if (it == TemplateMap.end())
        throw ImportFailure("unknown item type \"" + type + "\"");
    const TemplateRecord& record = it->second;

    JsonArray fields;
    for (const auto& column : row.header().distinctNames()) {
        currentField = column;
        if (givesNoField(column))
            continue;
        const std::string& value = row.get(column);
        if (column == "expiryMonth") {
            const std::string& year = row.get("expiryYear");
            if (value.empty() || year.empty())
                continue;
            JsonObject field;
            field["value"] = (value.size() == 1 ? "0" + value : value) + "/" + year;
            field["uid"] = "4";
            fields.emplace_back(std::move(field));
            continue;
        }
        if (value.empty())
            continue;
        std::string label = Text::titleCase(column);
        JsonObject field;
        field["value"] = value;
        auto uid = record.fields.find(column);
        if (uid != record.fields.end() && !utils::UidExists(fields, uid->second)) {
            field["uid"] = uid->second;
        } else {
            std::string ftype = FieldType(label);
            field["type"] = ftype;
            field["sensitive"] = IsSensitive(ftype);
            field["label"] = label;
        }
        fields.emplace_back(std::move(field));
    }

    JsonObject item;
    item["template_type"] = record.templateId;
    item["category"] = utils::CategoryOf(record.templateId);
    item["title"] = row.get("name");
    item["note"] = row.get("notes");
    item["fields"] = JsonValue(std::move(fields));
    const std::string& created = row.get("dateCreated");
    if (auto ms = Text::parseInt64(created); ms && !created.empty())
        item["createdAt"] = *ms / 1000;
    if (Text::isTrueForm(row.get("trash")))
        item["trashed"] = 1;
    if (auto ms = Text::parseInt64(row.get("dateUpdated")))
        item["updated_at"] = *ms / 1000;
    return JsonValue(std::move(item));
}

} // namespace Ovelin
