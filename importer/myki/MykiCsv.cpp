#include "myki/MykiCsv.h"

#include <algorithm>
#include <optional>

#include "framework/ImportFailure.h"
#include "framework/ImportFrame.h"
#include "framework/ImporterRegistry.h"
#include "framework/InputDecoding.h"
#include "framework/Text.h"
#include "framework/ValueHelpers.h"

namespace Ovelin {

namespace {
const ImporterRegistrar registrar(
    "MykiCsv", [] { return std::make_unique<MykiCsv>(); }, &MykiCsv::templates);

const std::map<std::string, std::map<std::string, std::string>>& languageLabels() {
    static const std::map<std::string, std::map<std::string, std::string>> table = {
        {"de", {{"Wachtwoord", "password"}}},
    };
    return table;
}

const std::string kBom = "\xEF\xBB\xBF";
} // namespace

TemplateTable MykiCsv::templates() {
    return {
        {"password",
         {"login.default",
          {{"nickname", ""}, {"url", "13"}, {"username", "10"}, {"password", "11"}, {"twofasecret", "102"}},
          {}}},
        {"paymentcard",
         {"creditcard.default",
          {{"nickname", ""}, {"cardnumber", "1"}, {"cardname", "0"}, {"expiry_date", "4"}, {"cvv", "2"}},
          {}}},
        {"securenote", {"note.default", {{"nickname", ""}, {"content", ""}}, {}}},
        {"twoFA", {"login.default", {{"nickname", ""}, {"authtoken", "102"}}, {}}},
        {"idcard",
         {"misc.identity",
          {{"nickname", ""},
           {"idtype", ""},
           {"idnumber", "2"},
           {"idname", "1"},
           {"idissuancedate", "5"},
           {"idexpirationdate", "6"},
           {"idcountry", "4"}},
          {}}},
        {"identity",
         {"identity.default",
          {{"nickname", ""},
           {"firstname", "130"},
           {"middlename", "131"},
           {"lastname", "132"},
           {"email", "165"},
           {"title", "129"},
           {"gender", "133"},
           {"number", "149"},
           {"city", "144"},
           {"country", "146"},
           {"zipcode", "147"}},
          {}}},
    };
}

std::string MykiCsv::Parse(const std::string& path, const std::string& cardType) {
    ImportFrame frame;
    return frame.run([&] {
        if (cardType.empty())
            throw TextFailure("Use: -ty password/paymentcard/securenote/twoFA/idcard/identity");
        ty_ = cardType;
        excludeField_ = {"nickname", "tags", "additionalInfo", "content", "status"};
        auto records = utils::ReadAllCsv(path);
        if (records.empty())
            throw std::out_of_range("index out of range [0] with length 0");
        auto& first = records[0];
        if (!first.empty() && first[0].size() > 3 && first[0].starts_with(kBom))
            first[0] = Text::replaceAll(first[0], kBom, "");
        auto table = utils::MakeCsvTable(std::move(records), true);

        std::vector<std::vector<std::string>> paths;
        if (table.header->has("tags"))
            for (const auto& row : table.rows) {
                const std::string& tags = row.get("tags");
                if (tags.empty())
                    continue;
                for (const auto& tag : Text::split(tags, "|"))
                    paths.push_back(Text::split(tag, ":"));
            }
        folders_ = GenerateFoldersMap(paths);
        header_ = table.header->names();
        frame.setFolders(folders_.toRecords());

        for (std::size_t i = 0; i < table.rows.size(); ++i) {
            const RowTable& row = table.rows[i];
            frame.item({row.get("nickname"), static_cast<std::int64_t>(i) + 1},
                       [&] { return card(row, frame.currentField); });
        }
    });
}

JsonValue MykiCsv::card(const RowTable& row, std::string& currentField) const {
    auto it = TemplateMap.find(ty_);
    if (it == TemplateMap.end())
        throw ImportFailure("unknown card type " + ty_);
    const std::string& templateId = it->second.templateId;
    JsonObject item;
    item["template_type"] = templateId;
    item["category"] = utils::CategoryOf(templateId);
    item["title"] = row.get("nickname");
    item["fields"] = fields(row, currentField);
    item["note"] = row.header().has("additionalInfo") ? row.get("additionalInfo") : row.get("content");
    JsonArray folderIds;
    if (!row.get("tags").empty())
        for (const auto& tag : Text::split(row.get("tags"), "|"))
            if (const auto* f = folders_.find(Text::split(tag, ":").back()))
                folderIds.emplace_back(f->uuid);
    item["folders"] = JsonValue(std::move(folderIds));
    if (row.header().has("status") && row.get("status") == "deleted")
        item["trashed"] = 1;
    return JsonValue(std::move(item));
}

JsonValue MykiCsv::fields(const RowTable& row, std::string& currentField) const {
    const TemplateRecord& record = TemplateMap.at(ty_);
    const std::map<std::string, std::string>* language = nullptr;
    if (Language != "en") {
        auto l = languageLabels().find(Language);
        if (l != languageLabels().end())
            language = &l->second;
    }
    const auto& header = row.header();
    const auto* monthPos = header.positions("exp_month");
    const auto* yearPos = header.positions("exp_year");

    // Slots by column position, so the joined expiry lands where exp_month stands.
    std::vector<std::optional<JsonObject>> slots(header_.size());
    JsonArray placed; // fields placed so far, for the uid rule
    for (const auto& column : header.distinctNames()) {
        currentField = column;
        std::string name = column;
        std::string value = row.get(column);
        if (std::find(excludeField_.begin(), excludeField_.end(), name) != excludeField_.end() ||
            value.empty())
            continue;
        std::size_t slot = header.positions(column)->front();
        if (name == "exp_month" || name == "exp_year") {
            if (!monthPos || !yearPos)
                continue;
            const std::string& month = row.get("exp_month");
            const std::string& year = row.get("exp_year");
            if (month.empty() || year.empty())
                continue;
            // Made once, when the later of the two columns is taken up.
            std::size_t later = std::max(monthPos->front(), yearPos->front());
            if (slot != later)
                continue;
            name = "expiry_date";
            value = month + "/" + year;
            slot = monthPos->front();
        }
        std::string labelText = name;
        if (ty_ == "idcard" && name.starts_with("id"))
            labelText = std::string(Text::trim(name, "id"));
        std::string label = Text::unicodeTitleCase(labelText);

        JsonObject field;
        field["value"] = value;
        std::optional<std::string> uid;
        std::optional<std::string> type;
        auto u = record.fields.find(Text::toLower(name));
        if (u != record.fields.end() && !utils::UidExists(placed, u->second))
            uid = u->second;
        else
            type = FieldType(name);
        if (language) {
            auto e = language->find(name);
            if (e != language->end()) {
                type = FieldType(e->second);
                auto eu = record.fields.find(Text::toLower(e->second));
                if (eu != record.fields.end() && !utils::UidExists(placed, eu->second))
                    uid = eu->second;
            }
        }
        if (uid)
            field["uid"] = *uid;
        if (type) {
            field["type"] = *type;
            field["sensitive"] = IsSensitive(*type);
        }
        if (!uid || uid->empty())
            field["label"] = label;
        placed.emplace_back(field);
        slots[slot] = std::move(field);
    }
    JsonArray out;
    for (auto& s : slots)
        if (s)
            out.emplace_back(std::move(*s));
    return out.empty() ? JsonValue() : JsonValue(std::move(out));
}

} // namespace Ovelin
