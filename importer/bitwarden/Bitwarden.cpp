#include "bitwarden/Bitwarden.h"

#include <unordered_set>

#include <filesystem>

#include "framework/CsvItems.h"
#include "framework/ImportFrame.h"
#include "framework/ImporterRegistry.h"
#include "framework/InputDecoding.h"
#include "framework/Text.h"
#include "framework/ValueHelpers.h"

namespace Ovelin {

namespace {
const ImporterRegistrar registrar(
    "Bitwarden", [] { return std::make_unique<Bitwarden>(); }, &Bitwarden::templates);
}

TemplateTable Bitwarden::templates() {
    return {{"login",
             {"login.default",
              {{"login_username", "10"},
               {"login_password", "11"},
               {"E-mail", "12"},
               {"url", "13"},
               {"Phone", "14"},
               {"Security Question", "15"},
               {"Security Answer", "16"},
               {"Additional details", "101"},
               {"login_totp", "102"},
               {"TOTP", "102"}},
              {}}}};
}

std::string Bitwarden::Parse(const std::string& path, const std::string&) {
    ImportFrame frame;
    return frame.run([&] {
        auto table = utils::ReadCsvTable(path);
        std::error_code sizeError;
        frame.expectInputSize(std::filesystem::file_size(path, sizeError));

        // A cell "Work/Mail" is a nested path only when some row's folder is exactly "Work";
        // otherwise the slash belongs to the folder's name.
        std::unordered_set<std::string> wholeCells;
        for (const auto& row : table.rows)
            if (!row.get("folder").empty())
                wholeCells.insert(row.get("folder"));
        std::vector<std::vector<std::string>> paths;
        for (const auto& row : table.rows) {
            const std::string& cell = row.get("folder");
            if (cell.empty())
                continue;
            auto segments = Text::split(cell, "/");
            if (wholeCells.count(segments[0]))
                paths.push_back(std::move(segments));
            else
                paths.push_back({cell});
        }
        folders_ = GenerateFoldersMap(paths);
        frame.setFolders(folders_.toRecords());

        CsvItems::convertRows(
            frame, table.rows, [](const RowTable& row) { return row.get("name"); },
            [&](const RowTable& row) { return card(row, frame.currentField); }, CsvItems::Release::EachRow);
    });
}

JsonValue Bitwarden::card(RowTable row, std::string& currentField) const {
    const TemplateRecord* login = &TemplateMap.at("login");
    bool isNote = row.get("type") == "note";

    std::vector<std::string> names{"login_totp", "login_password", "login_username"};
    int unnamed = 0;
    for (const auto& line : Text::split(row.get("fields"), "\n")) {
        if (line.find(": ") == std::string::npos)
            continue;
        auto parts = Text::split(line, ": ");
        std::string name = parts[0];
        std::string value = parts[1];
        if (name.empty()) {
            if (value == "null")
                continue;
            name = "Field " + std::to_string(++unnamed);
        }
        row.set(name, value);
        names.push_back(name);
    }

    JsonArray fields;
    for (const auto& name : names) {
        std::string label = Text::unicodeTitleCase(name);
        currentField = label;
        const std::string& value = row.get(name);
        if (value.empty())
            continue;
        JsonObject field;
        field["value"] = value;
        std::string type = FieldType(name);
        field["type"] = type;
        utils::ApplyUidRule(field, fields, login, name, label);
        field["sensitive"] = IsSensitive(type);
        fields.emplace_back(std::move(field));
    }
    auto uris = Text::split(row.get("login_uri"), ",");
    for (std::size_t k = 0; k < uris.size(); ++k) {
        if (uris[k].empty())
            continue;
        JsonObject field;
        field["value"] = uris[k];
        field["type"] = FieldType("Website");
        if (k == 0 && !utils::UidExists(fields, "13"))
            field["uid"] = "13";
        else
            field["label"] = "Website";
        fields.emplace_back(std::move(field));
    }

    JsonArray folderIds;
    const std::string& folderCell = row.get("folder");
    if (const auto* whole = folders_.find(folderCell)) {
        folderIds.emplace_back(whole->uuid);
    } else {
        auto segments = Text::split(folderCell, "/");
        if (const auto* last = folders_.find(segments.back()))
            folderIds.emplace_back(last->uuid);
    }

    JsonObject item;
    item["template_type"] = isNote ? "note.default" : "login.default";
    item["category"] = isNote ? "note" : "login";
    item["title"] = row.get("name");
    item["fields"] = JsonValue(std::move(fields));
    item["favorite"] = row.get("favorite") == "1" ? 1 : 0;
    item["note"] = row.get("notes");
    item["folders"] = JsonValue(std::move(folderIds));
    return JsonValue(std::move(item));
}

} // namespace Ovelin
