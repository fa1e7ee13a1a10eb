#include "chrome/Chrome.h"

#include <filesystem>

#include "framework/ImportFrame.h"
#include "framework/ImporterRegistry.h"
#include "framework/InputDecoding.h"
#include "framework/Text.h"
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
        for (std::size_t i = 0; i < table.rows.size(); ++i) {
            RowTable& row = table.rows[i];
            ItemMeta meta{row.cells().empty() ? std::string() : row.cells()[0],
                          static_cast<std::int64_t>(i) + 1};
            frame.item(meta, [&] { return card(row, frame.currentField); });
            row.release();
        }
    });
}

JsonValue Chrome::card(const RowTable& row, std::string& currentField) const {
    const TemplateRecord* login = &TemplateMap.at("login");
    JsonValue fields; // null until the first field
    JsonArray list;
    for (const auto& column : row.header().distinctNames()) {
        if (column == "name")
            continue;
        std::string label = Text::titleCase(column);
        currentField = label;
        JsonObject field;
        field["value"] = row.get(column);
        field["type"] = FieldType(column);
        utils::ApplyUidRule(field, list, login, column, label);
        list.emplace_back(std::move(field));
    }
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
