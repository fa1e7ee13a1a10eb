#include "keepassx/KeePassX.h"

#include "framework/DateTime.h"
#include "framework/ImportFrame.h"
#include "framework/ImporterRegistry.h"
#include "framework/InputDecoding.h"
#include "framework/Text.h"
#include "framework/ValueHelpers.h"

namespace Ovelin {

namespace {
const ImporterRegistrar registrar(
    "KeePassX", [] { return std::make_unique<KeePassX>(); }, &KeePassX::templates);

bool isFixedColumn(const std::string& c) {
    return c == "Title" || c == "Notes" || c == "Group" || c == "Created" || c == "Last Modified" ||
           c == "Icon";
}

std::int64_t unixTimeOf(const std::string& cell) {
    return utils::ParseRfc3339(cell).value_or(utils::kZeroTimeUnix);
}
} // namespace

TemplateTable KeePassX::templates() {
    return {{"Login",
             {"login.default",
              {{"Username", "10"},
               {"Password", "11"},
               {"E-mail", "12"},
               {"URL", "13"},
               {"Phone", "14"},
               {"Security Question", "15"},
               {"Security Answer", "16"},
               {"Additional details", "101"},
               {"TOTP", "102"}},
              {}}}};
}

std::string KeePassX::Parse(const std::string& path, const std::string&) {
    ImportFrame frame;
    return frame.run([&] {
        auto table = utils::ReadCsvTable(path);
        std::vector<std::vector<std::string>> paths;
        for (const auto& row : table.rows)
            paths.push_back(Text::split(row.get("Group"), "/"));
        folders_ = GenerateFoldersMap(paths);
        frame.setFolders(folders_.toRecords());
        for (std::size_t i = 0; i < table.rows.size(); ++i) {
            const RowTable& row = table.rows[i];
            frame.item({row.get("Title"), static_cast<std::int64_t>(i) + 1},
                       [&] { return card(row, frame.currentField); });
        }
    });
}

JsonValue KeePassX::card(const RowTable& row, std::string& currentField) const {
    const TemplateRecord* login = &TemplateMap.at("Login");
    JsonArray fields;
    for (const auto& column : row.header().distinctNames()) {
        if (isFixedColumn(column))
            continue;
        currentField = column;
        const std::string& value = row.get(column);
        if (value.empty())
            continue;
        JsonObject field;
        field["value"] = value;
        field["type"] = FieldType(column);
        utils::ApplyUidRule(field, fields, login, column, Text::titleCase(column));
        fields.emplace_back(std::move(field));
    }
    JsonObject item;
    item["template_type"] = "login.default";
    item["category"] = "login";
    item["title"] = row.get("Title");
    item["note"] = row.get("Notes");
    item["fields"] = JsonValue(std::move(fields));
    if (!row.get("Created").empty())
        item["createdAt"] = unixTimeOf(row.get("Created"));
    if (!row.get("Last Modified").empty())
        item["updated_at"] = unixTimeOf(row.get("Last Modified"));
    JsonArray folderIds;
    if (const auto* f = folders_.find(Text::split(row.get("Group"), "/").back()))
        folderIds.emplace_back(f->uuid);
    item["folders"] = JsonValue(std::move(folderIds));
    return JsonValue(std::move(item));
}

} // namespace Ovelin
