#include "microsoftauthenticator/MicrosoftAuthenticator.h"

#include "framework/ImportFrame.h"
#include "framework/ImporterRegistry.h"
#include "framework/InputDecoding.h"
#include "framework/Text.h"
#include "framework/ValueHelpers.h"

namespace Ovelin {

namespace {
const ImporterRegistrar registrar(
    "MicrosoftAuthenticator", [] { return std::make_unique<MicrosoftAuthenticator>(); },
    &MicrosoftAuthenticator::templates);
}

TemplateTable MicrosoftAuthenticator::templates() {
    return {{"login",
             {"login.default",
              {{"username", "10"},
               {"password", "11"},
               {"E-mail", "12"},
               {"url", "13"},
               {"Phone", "14"},
               {"Security Question", "15"},
               {"Security Answer", "16"},
               {"Additional details", "101"},
               {"login_totp", "102"}},
              {{"title", "name"}}}}};
}

std::string MicrosoftAuthenticator::Parse(const std::string& path, const std::string&) {
    ImportFrame frame;
    return frame.run([&] {
        auto table = utils::ReadCsvTable(path);
        for (std::size_t i = 0; i < table.rows.size(); ++i) {
            const RowTable& row = table.rows[i];
            frame.item(
                {row.cells().empty() ? std::string() : row.cells()[0], static_cast<std::int64_t>(i) + 1},
                [&] { return card(row, frame.currentField); });
        }
    });
}

JsonValue MicrosoftAuthenticator::card(const RowTable& row, std::string& currentField) const {
    const TemplateRecord* login = &TemplateMap.at("login");
    JsonArray fields;
    for (const auto& column : row.header().distinctNames()) {
        std::string label = Text::titleCase(column);
        currentField = label;
        JsonObject field;
        field["value"] = row.get(column);
        field["type"] = FieldType(column);
        utils::ApplyUidRule(field, fields, login, column, label);
        fields.emplace_back(std::move(field));
    }
    JsonObject item;
    item["template_type"] = "login.default";
    item["category"] = "login";
    item["title"] = utils::GetPrincipalDomainNameFromUrl(row.get("url"));
    item["fields"] = fields.empty() ? JsonValue() : JsonValue(std::move(fields));
    item["note"] = "";
    return JsonValue(std::move(item));
}

} // namespace Ovelin
