#include "microsoftauthenticator/MicrosoftAuthenticator.h"

#include "framework/CsvItems.h"
#include "framework/ImportFrame.h"
#include "framework/ImporterRegistry.h"
#include "framework/InputDecoding.h"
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
        CsvItems::convertRows(frame, table.rows, CsvItems::firstCell,
                              [&](const RowTable& row) { return card(row, frame.currentField); });
    });
}

JsonValue MicrosoftAuthenticator::card(const RowTable& row, std::string& currentField) const {
    const TemplateRecord* login = &TemplateMap.at("login");
    JsonArray fields = CsvItems::columnFields(*this, row, login, currentField, CsvItems::Labels::TitleCase);
    JsonObject item;
    item["template_type"] = "login.default";
    item["category"] = "login";
    item["title"] = utils::GetPrincipalDomainNameFromUrl(row.get("url"));
    item["fields"] = fields.empty() ? JsonValue() : JsonValue(std::move(fields));
    item["note"] = "";
    return JsonValue(std::move(item));
}

} // namespace Ovelin
