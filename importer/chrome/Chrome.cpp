#include "chrome/Chrome.h"

#include <filesystem>

#include "framework/CsvItems.h"
#include "framework/ImportFrame.h"
#include "framework/ImporterRegistry.h"
#include "framework/InputDecoding.h"
#include "framework/ValueHelpers.h"

namespace Ovelin {

namespace {
const ImporterRegistrar registrar(
    "Chrome", [] { return std::make_unique<Chrome>(); }, &Chrome::templates);
}

TemplateTable Chrome::templates() {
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
              {}}}};
}

std::string Chrome::Parse(const std::string& path, const std::string&) {
    ImportFrame frame;
    return frame.run([&] {
        auto table = utils::ReadCsvTable(path);
        std::error_code sizeError;
        frame.expectInputSize(std::filesystem::file_size(path, sizeError));
        CsvItems::convertRows(
            frame, table.rows, CsvItems::firstCell,
            [&](const RowTable& row) { return card(row, frame.currentField); }, CsvItems::Release::EachRow);
    });
}

JsonValue Chrome::card(const RowTable& row, std::string& currentField) const {
    const TemplateRecord* login = &TemplateMap.at("login");
    JsonValue fields; // null until the first field
    JsonArray list = CsvItems::columnFields(*this, row, login, currentField, CsvItems::Labels::TitleCase,
                                            [](const std::string& column) { return column == "name"; });
    if (!list.empty())
        fields = JsonValue(std::move(list));
    JsonObject item;
    item["template_type"] = "login.default";
    item["category"] = "login";
    item["title"] = row.get("name");
    item["note"] = "";
    item["fields"] = std::move(fields);
    return JsonValue(std::move(item));
}

} // namespace Ovelin
