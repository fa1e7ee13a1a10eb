#include "safari_browser/Safari.h"

#include "framework/CsvItems.h"
#include "framework/ImportFrame.h"
#include "framework/ImporterRegistry.h"
#include "framework/InputDecoding.h"
#include "framework/Text.h"
#include "framework/ValueHelpers.h"

namespace Ovelin {

namespace {
const ImporterRegistrar registrar(
    "SafariBrowser", [] { return std::make_unique<Safari>(); }, &Safari::templates);
}

TemplateTable Safari::templates() {
    return {
        {"login",
         {"login.default", {{"Username", "10"}, {"Password", "11"}, {"URL", "13"}, {"OTPAuth", "102"}}, {}}}};
}

std::string Safari::Parse(const std::string& path, const std::string&) {
    ImportFrame frame;
    return frame.run([&] {
        auto table = utils::ReadCsvTable(path);
        CsvItems::convertRows(
            frame, table.rows, [](const RowTable& row) { return row.get("Title"); },
            [&](const RowTable& row) { return card(row, frame.currentField); });
    });
}

JsonValue Safari::card(const RowTable& row, std::string& currentField) const {
    const TemplateRecord* login = &TemplateMap.at("login");
    JsonArray fields;
    for (const auto& column : row.header().distinctNames()) {
        currentField = column;
        const std::string& value = row.get(column);
        if (column == "Title" || column == "Notes" || value.empty())
            continue;
        JsonObject field;
        field["value"] = value;
        field["type"] = column == "OTPAuth" ? std::string("totp") : FieldType(column);
        utils::ApplyUidRule(field, fields, login, column, column);
        fields.emplace_back(std::move(field));
    }
    // Titles read like "example.com (alice)"; the part before "(" names the site.
    std::string title = row.get("Title");
    if (auto paren = title.find('('); paren != std::string::npos)
        title = std::string(Text::trim(title.substr(0, paren), " "));
    JsonObject item;
    item["template_type"] = "login.default";
    item["category"] = "login";
    item["title"] = utils::GetPrincipalDomainNameFromUrl(title);
    item["fields"] = fields.empty() ? JsonValue() : JsonValue(std::move(fields));
    item["note"] = row.get("Notes");
    return JsonValue(std::move(item));
}

} // namespace Ovelin
