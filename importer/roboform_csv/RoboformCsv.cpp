#include "roboform_csv/RoboformCsv.h"

#include <stdexcept>
#include <unordered_set>

#include "framework/ImportFailure.h"
#include "framework/ImportFrame.h"
#include "framework/ImporterRegistry.h"
#include "framework/Text.h"
#include "framework/ValueHelpers.h"

namespace Ovelin {

namespace {
const ImporterRegistrar registrar(
    "RoboformCSV", [] { return std::make_unique<RoboformCsv>(); }, &RoboformCsv::templates);

std::vector<std::string> folderNames(const std::string& cell) {
    std::vector<std::string> names;
    for (auto& part : Text::split(cell, "/"))
        if (!part.empty())
            names.push_back(std::move(part));
    return names;
}
} // namespace

TemplateTable RoboformCsv::templates() {
    return {
        {"Login",
         {"login.default",
          {{"Login", "10"},
           {"Security Answer", "16"},
           {"Phone", "14"},
           {"Url", "13"},
           {"Additional details", "101"},
           {"E-mail", "12"},
           {"Totp Key", "102"},
           {"Password", "11"},
           {"Security Question", "15"}},
          {}}},
        {"Note", {"note.default", {}, {}}},
    };
}

std::string RoboformCsv::Parse(const std::string& path, const std::string&) {
    ImportFrame frame;
    return frame.run([&] {
        auto records = utils::ReadTolerantCsv(path);

        std::vector<std::vector<std::string>> paths;
        std::unordered_set<std::string> seen;
        for (std::size_t i = 1; i < records.size(); ++i) {
            const auto& rec = records[i];
            if (rec.quoteFault)
                continue; // reported as a failed item below
            if (rec.fields.size() < 7)
                throw std::out_of_range("index out of range [6] with length " +
                                        std::to_string(rec.fields.size()));
            const std::string& cell = rec.fields[6];
            if (cell.empty() || !seen.insert(cell).second)
                continue;
            auto names = folderNames(cell);
            if (!names.empty())
                paths.push_back(std::move(names));
        }
        folders_ = GenerateFoldersMap(paths);
        frame.setFolders(folders_.toRecords());

        for (std::size_t i = 1; i < records.size(); ++i) {
            const auto& rec = records[i];
            ItemMeta meta{rec.fields.empty() ? std::string() : rec.fields[0], static_cast<std::int64_t>(i)};
            if (rec.quoteFault) {
                // A record the reader could only read in part is not imported half.
                frame.addFailedEntry(meta, "");
                continue;
            }
            frame.item(meta, [&] { return card(rec.fields, frame.currentField); });
        }
    });
}

JsonValue RoboformCsv::card(const CsvRecord& record, std::string& currentField) const {
    const TemplateRecord& login = TemplateMap.at("Login");
    JsonArray fields;
    auto add = [&](const std::string& name, std::string_view rawValue) {
        std::string value(Text::trimSpace(rawValue));
        if (value.empty())
            return;
        currentField = name;
        std::string label = Text::unicodeTitleCase(name);
        JsonObject field;
        field["value"] = value;
        auto uid = login.fields.find(label);
        if (uid != login.fields.end() && !utils::UidExists(fields, uid->second)) {
            field["uid"] = uid->second;
        } else {
            std::string type = label == "Logintip" ? std::string("text") : FieldType(label);
            field["label"] = label;
            field["type"] = type;
            field["sensitive"] = IsSensitive(type);
        }
        fields.emplace_back(std::move(field));
    };
    add("Url", record[1]);
    add("Login", record[3]);
    add("Password", record[4]);
    for (std::size_t c = 7; c < record.size(); ++c) {
        const std::string& cell = record[c];
        auto parts = Text::split(cell, Text::contains(cell, ",,,txt,") ? ",,,txt," : ",,,pwd,");
        if (parts.size() < 2)
            continue;
        if (parts[0].empty())
            throw ImportFailure("extra field without a name");
        std::string name = parts[0];
        if (name.ends_with("$"))
            name.pop_back();
        add(name, parts[1]);
    }

    JsonArray folderIds;
    auto names = folderNames(record[6]);
    if (!names.empty())
        if (const auto* f = folders_.find(names.back()))
            folderIds.emplace_back(f->uuid);

    bool isLogin = !record[1].empty();
    JsonObject item;
    item["template_type"] = isLogin ? "login.default" : "note.default";
    item["category"] = isLogin ? "login" : "note";
    item["title"] = record[0];
    item["note"] = record[5];
    item["fields"] = JsonValue(std::move(fields));
    item["folders"] = JsonValue(std::move(folderIds));
    return JsonValue(std::move(item));
}

} // namespace Ovelin
