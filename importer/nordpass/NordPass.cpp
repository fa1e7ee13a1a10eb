#include "nordpass/NordPass.h"

#include <nlohmann/json.hpp>

#include "framework/ImportFailure.h"
#include "framework/ImportFrame.h"
#include "framework/ImporterRegistry.h"
#include "framework/InputDecoding.h"
#include "framework/Text.h"
#include "framework/ValueHelpers.h"

namespace Ovelin {

namespace {
const ImporterRegistrar registrar(
    "NordPass", [] { return std::make_unique<NordPass>(); }, &NordPass::templates);

bool inSkipSet(const std::string& c) {
    return c == "name" || c == "note" || c == "type" || c == "folder" || c == "address2";
}

std::optional<nlohmann::json> parseJson(const std::string& text) {
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded())
        return std::nullopt;
    return j;
}
} // namespace

TemplateTable NordPass::templates() {
    return {
        {"password",
         {"login.default",
          {{"username", "10"}, {"phone_number", "14"}, {"url", "13"}, {"email", "12"}, {"password", "11"}},
          {}}},
        {"credit_card",
         {"creditcard.default",
          {{"cardholdername", "0"},
           {"cardnumber", "1"},
           {"cvc", "2"},
           {"expirydate", "4"},
           {"password", "11"}},
          {}}},
        {"identity",
         {"identity.default",
          {{"zipcode", "147"},
           {"phone_number", "149"},
           {"email", "165"},
           {"city", "144"},
           {"country", "146"},
           {"state", "145"}},
          {}}},
        {"note", {"note.default", {}, {}}},
    };
}

std::string NordPass::Parse(const std::string& path, const std::string&) {
    ImportFrame frame;
    return frame.run([&] {
        auto table = utils::ReadCsvTable(path);
        std::vector<std::vector<std::string>> paths;
        for (const auto& row : table.rows)
            if (!row.get("folder").empty())
                paths.push_back({row.get("folder")});
        folders_ = GenerateFoldersMap(paths);
        frame.setFolders(folders_.toRecords());
        for (std::size_t i = 0; i < table.rows.size(); ++i) {
            const RowTable& row = table.rows[i];
            if (row.get("type") == "folder")
                continue;
            frame.item({row.get("name"), static_cast<std::int64_t>(i) + 1},
                       [&] { return card(row, frame.currentField); });
        }
    });
}

JsonValue NordPass::card(const RowTable& row, std::string& currentField) const {
    const std::string& type = row.get("type");
    auto it = TemplateMap.find(type);
    if (it == TemplateMap.end())
        throw ImportFailure("unknown item type \"" + type + "\"");
    JsonObject item;
    item["template_type"] = it->second.templateId;
    item["category"] = utils::CategoryOf(it->second.templateId);
    item["title"] = row.get("name");
    item["fields"] = JsonValue(fields(row, type, currentField));
    if (!row.get("note").empty())
        item["note"] = row.get("note");
    JsonArray folderIds;
    if (!row.get("folder").empty())
        if (const auto* f = folders_.find(row.get("folder")))
            folderIds.emplace_back(f->uuid);
    item["folders"] = JsonValue(std::move(folderIds));
    return JsonValue(std::move(item));
}

JsonArray NordPass::fields(const RowTable& row, const std::string& rowType, std::string& currentField) const {
    const TemplateRecord& record = TemplateMap.at(rowType);
    JsonArray out;
    for (const auto& name : row.header().distinctNames()) {
        currentField = name;
        const std::string& value = row.get(name);
        if (inSkipSet(name) || value.empty())
            continue;
        if (name == "additional_urls") {
            auto urls = parseJson(value);
            if (!urls || !urls->is_array())
                continue;
            bool allTexts = true;
            for (const auto& u : *urls)
                allTexts = allTexts && u.is_string();
            if (!allTexts)
                continue;
            for (const auto& u : *urls) {
                JsonObject f;
                f["label"] = "Website";
                f["value"] = u.get<std::string>();
                f["type"] = "url";
                out.emplace_back(std::move(f));
            }
            continue;
        }
        if (name == "custom_fields") {
            auto list = parseJson(value);
            if (!list || !list->is_array())
                continue;
            bool allObjects = true;
            for (const auto& o : *list)
                allObjects = allObjects && o.is_object();
            if (!allObjects)
                continue;
            for (const auto& o : *list) {
                for (const char* member : {"label", "value", "type"})
                    if (!o.contains(member) || !o[member].is_string())
                        throw ImportFailure(std::string("custom field without a text \"") + member + "\"");
                JsonObject f;
                f["label"] = o["label"].get<std::string>();
                f["value"] = o["value"].get<std::string>();
                f["type"] = FieldType(o["type"].get<std::string>());
                if (o["type"] == "hidden")
                    f["sensitive"] = 1;
                out.emplace_back(std::move(f));
            }
            continue;
        }
        if (name == "address1") {
            JsonObject f;
            f["label"] = "Address";
            f["value"] = utils::MergeStringList({value, row.get("address2")}, "\n");
            f["type"] = "multiline";
            out.emplace_back(std::move(f));
            continue;
        }
        std::string type = (rowType == "credit_card" && name == "expirydate") ? std::string("ccExpiry")
                           : name == "phone_number"                           ? std::string("phone")
                                                                              : FieldType(name);
        JsonObject f;
        f["value"] = value;
        f["type"] = type;
        f["sensitive"] = IsSensitive(type);
        utils::ApplyUidRule(f, out, &record, name, Text::titleCase(name));
        out.emplace_back(std::move(f));
    }
    return out;
}

} // namespace Ovelin
