#include "other_browsers/OtherBrowsers.h"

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
    "OtherBrowsers", [] { return std::make_unique<OtherBrowsers>(); }, &OtherBrowsers::templates);

// Milliseconds in a cell as whole seconds; 0 for a cell that is no integer.
std::int64_t secondsOf(const std::string& cell) {
    return Text::parseInt64Saturating(cell).value_or(0) / 1000;
}
} // namespace

TemplateTable OtherBrowsers::templates() {
    return {{"login",
             {"login.default",
              {{"username", "10"},
               {"password", "11"},
               {"Password", "11"},
               {"E-mail", "12"},
               {"url", "13"},
               {"Url", "13"},
               {"Phone", "14"},
               {"Security Question", "15"},
               {"Security Answer", "16"},
               {"Additional details", "101"},
               {"login_totp", "102"}},
              {{"title", "name"}}}}};
}

std::string OtherBrowsers::Parse(const std::string& path, const std::string& cardType) {
    ImportFrame frame;
    return frame.run([&] {
        if (cardType != "brave" && cardType != "firefox" && cardType != "opera" && cardType != "edge")
            throw TextFailure("Use -ty brave/firefox/opera/edge");
        firefox_ = cardType == "firefox";
        auto table = utils::ReadCsvTable(path);
        CsvItems::convertRows(
            frame, table.rows, [&](const RowTable& row) { return row.get(firefox_ ? "url" : "name"); },
            [&](const RowTable& row) { return card(row, frame.currentField); });
    });
}

JsonValue OtherBrowsers::card(const RowTable& row, std::string& currentField) const {
    const TemplateRecord* login = &TemplateMap.at("login");
    JsonArray fields = CsvItems::columnFields(
        *this, row, login, currentField, CsvItems::Labels::AsWritten, [&](const std::string& column) {
            return firefox_ ? (column == "guid" || column == "timeCreated" || column == "timeLastUsed" ||
                               column == "timePasswordChanged" || column == "formActionOrigin")
                            : (column == "name" || column == "note");
        });
    JsonObject item;
    item["template_type"] = "login.default";
    item["category"] = "login";
    if (firefox_) {
        item["title"] = utils::GetPrincipalDomainNameFromUrl(row.get("url"));
        item["createdAt"] = secondsOf(row.get("timeCreated"));
        item["updated_at"] = secondsOf(row.get("timePasswordChanged"));
    } else {
        item["title"] = utils::GetPrincipalDomainNameFromUrl(row.get("name"));
        item["note"] = row.get("note");
    }
    item["fields"] = fields.empty() ? JsonValue() : JsonValue(std::move(fields));
    return JsonValue(std::move(item));
}

} // namespace Ovelin
