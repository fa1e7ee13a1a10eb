#include "keeper/Keeper.h"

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
    "Keeper", [] { return std::make_unique<Keeper>(); }, &Keeper::templates);
}

TemplateTable Keeper::templates() {
    return {{"Login",
             {"login.default",
              {{"Username", "10"},
               {"Password", "11"},
               {"E-mail", "12"},
               {"Url", "13"},
               {"Phone", "14"},
               {"Security Question", "15"},
               {"Security Answer", "16"},
               {"Additional details", "101"},
               {"TOTP", "102"}},
              {}}}};
}

std::string Keeper::Parse(const std::string& path, const std::string&) {
    ImportFrame frame;
    return frame.run([&] {
        auto records = utils::ReadTolerantCsv(path);

        // Every distinct folder name is one top folder; names are never split into levels.
        std::vector<std::vector<std::string>> paths;
        std::unordered_set<std::string> seen;
        for (const auto& rec : records) {
            if (rec.quoteFault)
                continue; // reported as a failed item below
            if (rec.fields.empty())
                throw std::out_of_range("index out of range [0] with length 0");
            if (!rec.fields[0].empty() && seen.insert(rec.fields[0]).second)
                paths.push_back({rec.fields[0]});
        }
        folders_ = GenerateFoldersMap(paths);
        frame.setFolders(folders_.toRecords());

        for (std::size_t i = 0; i < records.size(); ++i) {
            const auto& rec = records[i];
            auto number = static_cast<std::int64_t>(i) + 1;
            if (rec.quoteFault) {
                // A record the reader could only read in part is not imported half.
                frame.addFailedEntry({rec.fields.size() > 1 ? rec.fields[1] : std::string(), number}, "");
                continue;
            }
            if (rec.fields.size() < 2)
                throw std::out_of_range("index out of range [1] with length " +
                                        std::to_string(rec.fields.size()));
            frame.item({rec.fields[1], number}, [&] { return card(rec.fields, frame.currentField); });
        }
    });
}

JsonValue Keeper::card(const CsvRecord& record, std::string& currentField) const {
    JsonArray list = fields(record, currentField);
    JsonArray folderIds;
    if (!record[0].empty())
        if (const auto* f = folders_.find(record[0]))
            folderIds.emplace_back(f->uuid);
    JsonObject item;
    item["template_type"] = "login.default";
    item["category"] = "login";
    item["title"] = record[1];
    item["note"] = record.size() >= 6 ? record[5] : std::string();
    item["fields"] = JsonValue(std::move(list));
    item["folders"] = JsonValue(std::move(folderIds));
    return JsonValue(std::move(item));
}

JsonArray Keeper::fields(const CsvRecord& record, std::string& currentField) const {
    if (record.size() < 5)
        throw std::out_of_range("index out of range [4] with length " + std::to_string(record.size()));
    // Labels in the order they first appear; a repeated label takes the later value.
    std::vector<std::pair<std::string, std::string>> entries{
        {"Username", record[2]}, {"Password", record[3]}, {"Url", record[4]}};
    for (std::size_t i = 7; i + 1 < record.size(); i += 2) {
        bool found = false;
        for (auto& [label, value] : entries)
            if (label == record[i]) {
                value = record[i + 1];
                found = true;
            }
        if (!found)
            entries.emplace_back(record[i], record[i + 1]);
    }

    const TemplateRecord& login = TemplateMap.at("Login");
    JsonArray out;
    for (const auto& [label, value] : entries) {
        currentField = label;
        std::string display = Text::titleCase(label);
        std::string type = FieldType(display);
        if (Text::equalFold(label, "Security Question & Answer")) {
            if (value.empty())
                continue;
            auto q = value.find('?');
            if (q == std::string::npos)
                throw ImportFailure("security question without \"?\"");
            std::string question = value.substr(0, q), answer = value.substr(q + 1);
            if (!question.empty()) {
                JsonObject f;
                f["value"] = question;
                f["type"] = "text";
                f["uid"] = "15";
                out.emplace_back(std::move(f));
            }
            if (!answer.empty()) {
                JsonObject f;
                f["value"] = answer;
                f["type"] = "text";
                f["uid"] = "16";
                f["sensitive"] = true;
                out.emplace_back(std::move(f));
            }
            continue;
        }
        JsonObject field;
        field["value"] = value;
        bool hasUid = false;
        auto uid = login.fields.find(label);
        if (uid != login.fields.end() && !utils::UidExists(out, uid->second)) {
            field["uid"] = uid->second;
            hasUid = true;
        }
        field["sensitive"] = IsSensitive(type);
        std::string shownLabel = display;
        if (display == "TFC:Keeper") {
            type = "totp";
            if (!utils::UidExists(out, "102")) {
                field["uid"] = "102";
                hasUid = true;
            }
            shownLabel = "OTP";
        }
        field["type"] = type;
        if (!hasUid)
            field["label"] = shownLabel;
        if (!value.empty())
            out.emplace_back(std::move(field));
    }
    return out;
}

} // namespace Ovelin
