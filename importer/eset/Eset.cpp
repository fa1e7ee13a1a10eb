#include "eset/Eset.h"

#include <set>

#include "framework/ImportFailure.h"
#include "framework/ImportFrame.h"
#include "framework/ImporterRegistry.h"
#include "framework/InputDecoding.h"
#include "framework/Text.h"
#include "framework/ValueHelpers.h"

namespace Ovelin {

namespace {
const ImporterRegistrar registrar(
    "Eset", [] { return std::make_unique<Eset>(); }, &Eset::templates);

const std::set<std::string, std::less<>> kNeverFields = {
    "modelType",          "modelVersion",        "favorite", "text",   "color", "title", "notes", "cardName",
    "expirationDateYear", "expirationDateMonth", "street",   "street2"};

std::string typeOverride(const std::string& column) {
    if (column == "name")
        return "ccName";
    if (column == "number")
        return "ccNumber";
    if (column == "phoneNumber")
        return "phone";
    if (column == "securityCode")
        return "ccCvc";
    return {};
}
} // namespace

TemplateTable Eset::templates() {
    return {
        {"Account",
         {"login.default", {{"username", "10"}, {"password", "11"}, {"url", "13"}, {"totpKey", "102"}}, {}}},
        {"CreditCard",
         {"creditcard.default",
          {{"name", "0"},
           {"number", "1"},
           {"securityCode", "2"},
           {"pinCode", "3"},
           {"Expiry date", "4"},
           {"type", "17"}},
          {}}},
        {"Identity",
         {"identity.default",
          {{"firstName", "130"},
           {"lastName", "132"},
           {"company", "137"},
           {"street", "143"},
           {"city", "144"},
           {"region", "145"},
           {"country", "146"},
           {"zip", "147"},
           {"phoneNumber", "149"},
           {"email", "165"}},
          {}}},
        {"Note", {"note.default", {}, {}}},
    };
}

std::string Eset::Parse(const std::string& path, const std::string&) {
    ImportFrame frame(ImportFrame::Logs::Without);
    return frame.run([&] {
        auto records = utils::ReadAllCsv(path);
        if (records.empty())
            return;
        auto table = utils::MakeCsvTable(std::move(records), false);
        for (const RowTable& row : table.rows) {
            const std::string* kind = row.find("modelType");
            if (!kind)
                throw ImportFailure("the export has no modelType column");
            auto it = TemplateMap.find(*kind);
            const TemplateRecord* record = it == TemplateMap.end() ? nullptr : &it->second;
            std::string templateId = record ? record->templateId : "misc.default";

            const std::string* favorite = row.find("favorite");
            if (!favorite)
                throw ImportFailure("the export has no favorite column");

            JsonArray fields;
            for (const auto& column : row.header().distinctNames()) {
                if (kNeverFields.count(column))
                    continue;
                JsonObject field;
                field["value"] = row.get(column);
                utils::ApplyUidRule(field, fields, record, column, column);
                std::string type = typeOverride(column);
                field["type"] = type.empty() ? FieldType(column) : type;
                fields.emplace_back(std::move(field));
            }
            auto present = [&](std::string_view name) -> std::string {
                const std::string& v = row.get(name);
                return v == "-" ? std::string() : v;
            };
            std::string month = present("expirationDateMonth"), year = present("expirationDateYear");
            std::string expiry = !month.empty() && !year.empty() ? month + "/" + year
                                 : month.empty()                 ? year
                                                                 : month;
            if (!expiry.empty()) {
                JsonObject field;
                field["value"] = expiry;
                field["uid"] = "4";
                field["type"] = "ccExpiry";
                fields.emplace_back(std::move(field));
            }
            const std::string& street = row.get("street");
            const std::string& street2 = row.get("street2");
            std::string address = !street.empty() && !street2.empty() ? street + " " + street2
                                  : street.empty()                    ? street2
                                                                      : street;
            if (!address.empty()) {
                JsonObject field;
                field["value"] = address;
                field["uid"] = "143";
                field["type"] = FieldType("street");
                fields.emplace_back(std::move(field));
            }

            JsonObject item;
            item["template_type"] = templateId;
            item["category"] = utils::CategoryOf(templateId);
            const std::string* title = row.find("title");
            if ((!title || title->empty()) && templateId == "creditcard.default")
                title = row.find("cardName");
            item["title"] = title ? JsonValue(*title) : JsonValue();
            const std::string* note = row.find(templateId == "note.default" ? "text" : "notes");
            item["note"] = note ? JsonValue(*note) : JsonValue();
            item["favorite"] = Text::equalFold(*favorite, "true") ? 1 : 0;
            item["fields"] = fields.empty() ? JsonValue() : JsonValue(std::move(fields));
            frame.addItem(JsonValue(std::move(item)));
        }
    });
}

} // namespace Ovelin
