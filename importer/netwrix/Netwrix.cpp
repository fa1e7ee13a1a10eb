#include "netwrix/Netwrix.h"

#include <algorithm>

#include "framework/ImportFailure.h"
#include "framework/ImportFrame.h"
#include "framework/ImporterRegistry.h"
#include "framework/InputFile.h"
#include "framework/Text.h"
#include "framework/ValueHelpers.h"
#include "netwrix/NetwrixCsv.h"

namespace Ovelin {

namespace {
const ImporterRegistrar registrar(
    "Netwrix", [] { return std::make_unique<Netwrix>(); }, &Netwrix::templates);

const std::map<std::string, std::string, std::less<>>& columnSynonyms() {
    static const std::map<std::string, std::string, std::less<>> table = {
        {"Organisationseinheit", "Organisational unit"},
        {"Organisational unit", "Organisational unit"},
        {"DataTags", "DataTags"},
        {"Beschreibung", "Title"},
        {"Title", "Title"},
        {"Benutzername", "Username"},
        {"Username", "Username"},
        {"Passwort", "Password"},
        {"Password", "Password"},
        {"Server", "Server"},
        {"Internetadresse", "URL"},
        {"URL", "URL"},
        {"EMail-Adresse", "E-mail"},
        {"Email", "E-mail"},
        {"ExpiryTime", "ExpiryTime"},
        {"Notes", "Notes"},
        {"Telephone", "Telephone"},
        {"Lizenziert auf", "Licensed To"},
        {"Lizenzschl\xC3\xBCssel", "License Key"},
        {"Informationen zum Kauf", "Purchase Information"},
        {"Gekauft bei", "Purchased From"},
        {"Gekauft am", "Purchase Date"},
        {"Gutscheincode", "Coupon Code"},
        {"Preis", "Price"},
        {"G\xC3\xBCltig bis", "Valid Until"},
    };
    return table;
}

std::string canonical(const std::string& column) {
    auto it = columnSynonyms().find(Text::trimSpace(column));
    return it == columnSynonyms().end() ? column : it->second;
}

const char* const kMarkers[] = {"Password-CSV-Export_", "Passwort-CSV-Export_",
                                "Passw\xC3\xB6rt-CSV-Export_"};
const std::pair<const char*, const char*> kTitleRules[] = {
    {"Passwort", "Beschreibung"},
    {"Automotive_AD-Accounts", "Username"},
    {"Automotive_Printer", "Asset"},
    {"DAVAV04_English", "Title"},
    {"English", "Title"},
    {"Softwarelizenzschl\xC3\xBCssel", "Beschreibung"},
};
const char* const kTitleFallbacks[] = {"Title", "Beschreibung", "Username"};
const char* const kNoteColumns[] = {"Notes", "notes", "Comment", "comment"};

bool isTagColumn(const std::string& column) {
    std::string c = Text::toLower(canonical(column));
    return c == "datatags" || c == "organisational unit";
}

// The columns a row holds, in column order.
std::vector<std::string> columnsOf(const RowTable& row) {
    std::vector<std::string> out;
    for (const auto& name : row.header().distinctNames())
        if (row.has(name))
            out.push_back(name);
    return out;
}
} // namespace

TemplateTable Netwrix::templates() {
    return {
        {"login",
         {"login.default",
          {{"Username", "10"},
           {"Password", "11"},
           {"E-mail", "12"},
           {"URL", "13"},
           {"Telephone", "14"},
           {"Security Question", "15"},
           {"Security Answer", "16"},
           {"Additional details", "101"},
           {"One-Time Password", "102"}},
          {}}},
        {"license",
         {"license.software",
          {{"License Key", "1"}, {"Licensed To", "3"}, {"Price", "12"}, {"Purchase Date", "13"}},
          {}}},
    };
}

std::string Netwrix::Parse(const std::string& path, const std::string&) {
    ImportFrame frame;
    return frame.run([&] {
        std::string text = InputFile::open(path)->readAll();
        std::string firstLine;
        bool found = false;
        for (const auto& line : Text::split(text, "\n")) {
            if (!Text::trimSpace(line).empty()) {
                firstLine = line;
                found = true;
                break;
            }
        }
        if (!found)
            throw TextFailure("No non-empty lines found");
        auto rows = NetwrixCsv::parseCSVContent(text, NetwrixCsv::detectSeparator(firstLine));
        if (rows.empty())
            throw TextFailure("No valid rows found");
        auto header = std::make_shared<const CsvHeader>(utils::DedupHeader(rows[0]));

        folders_.clear();
        folderIndex_.clear();
        for (std::size_t r = 1; r < rows.size(); ++r) {
            RowTable row(header, std::move(rows[r]));
            frame.item({getTitle(path, row), static_cast<std::int64_t>(r)},
                       [&] { return card(path, row, frame.currentField); });
        }
        JsonArray records;
        for (const auto& [tag, uuid] : folders_) {
            JsonObject rec;
            rec["parent_uuid"] = "";
            rec["title"] = tag;
            rec["uuid"] = uuid;
            records.emplace_back(std::move(rec));
        }
        frame.setFolders(std::move(records));
    });
}

JsonValue Netwrix::card(const std::string& path, const RowTable& row, std::string& currentField) {
    std::string title = getTitle(path, row);
    auto [category, templateId] = chooseTemplate(row);
    JsonValue folderIds;
    for (const auto& tag : getAllTags(row))
        folderIds.push_back(addOrUpdateFolder(tag));
    JsonObject item;
    item["template_type"] = templateId;
    item["category"] = category;
    item["title"] = title;
    item["fields"] = fields(row, category, currentField);
    item["note"] = getNotes(row);
    item["folders"] = std::move(folderIds);
    return JsonValue(std::move(item));
}

std::string Netwrix::getTitle(const std::string& path, const RowTable& row) const {
    std::string fileName =
        path.substr(path.find_last_of("\\/") == std::string::npos ? 0 : path.find_last_of("\\/") + 1);
    std::size_t at = std::string::npos;
    std::size_t markerLen = 0;
    for (const char* marker : kMarkers) {
        at = fileName.rfind(marker);
        if (at != std::string::npos) {
            markerLen = std::string_view(marker).size();
            break;
        }
    }
    if (at == std::string::npos)
        return "No Title";
    std::string rest = fileName.substr(at + markerLen);
    for (const auto& [text, column] : kTitleRules) {
        if (!Text::contains(rest, text))
            continue;
        std::string value(Text::trimSpace(row.get(column)));
        if (!value.empty())
            return value;
    }
    for (const char* column : kTitleFallbacks) {
        std::string value(Text::trimSpace(row.get(column)));
        if (!value.empty())
            return value;
    }
    return "No Title";
}

std::string Netwrix::getNotes(const RowTable& row) const {
    for (const char* column : kNoteColumns) {
        std::string value(Text::trimSpace(row.get(column)));
        if (!value.empty())
            return value;
    }
    return {};
}

std::pair<std::string, std::string> Netwrix::chooseTemplate(const RowTable& row) const {
    std::vector<std::string> keys;
    for (const auto& column : columnsOf(row))
        keys.push_back(Text::toLower(canonical(column)));
    auto score = [&](const TemplateRecord& rec) {
        int n = 0;
        for (const auto& [label, uid] : rec.fields)
            if (std::find(keys.begin(), keys.end(), Text::toLower(label)) != keys.end())
                ++n;
        return n;
    };
    const auto& login = TemplateMap.at("login");
    const auto& license = TemplateMap.at("license");
    if (score(license) > score(login))
        return {"license", license.templateId};
    return {"login", login.templateId};
}

std::vector<std::string> Netwrix::getAllTags(const RowTable& row) const {
    std::vector<std::string> tags;
    for (const auto& column : columnsOf(row)) {
        if (!isTagColumn(column))
            continue;
        std::string value(Text::trimSpace(row.get(column)));
        if (!value.empty() && std::find(tags.begin(), tags.end(), value) == tags.end())
            tags.push_back(value);
    }
    return tags;
}

std::string Netwrix::addOrUpdateFolder(const std::string& tag) {
    auto it = folderIndex_.find(tag);
    if (it != folderIndex_.end() && !folders_[it->second].second.empty())
        return folders_[it->second].second;
    std::string uuid = utils::NewUuid();
    folderIndex_[tag] = folders_.size();
    folders_.emplace_back(tag, uuid);
    return uuid;
}

bool Netwrix::shouldSkip(const std::string& column) const {
    std::string c = Text::toLower(Text::trimSpace(canonical(column)));
    return c == "notes" || c == "comment" || c == "datatags" || c == "organisational unit";
}

JsonValue Netwrix::fields(const RowTable& row, const std::string& category, std::string& currentField) const {
    const TemplateRecord& record = TemplateMap.at(category);
    JsonArray out;
    for (const auto& column : columnsOf(row)) {
        const std::string& cell = row.get(column);
        if (shouldSkip(column) || cell.empty())
            continue;
        std::string c = canonical(column);
        currentField = c;
        std::string lower = Text::toLower(c);
        JsonObject field;
        std::string value = cell;
        std::string type = FieldType(lower);
        if (Text::contains(lower, "multiline")) {
            type = "multiline";
            if (Text::contains(lower, "password"))
                field["sensitive"] = true;
        } else if (Text::contains(c, "Valid Until")) {
            type = "ccExpiry";
        }
        // Dates come day/month/year; the vault reads month/day/year.
        if (value.size() == 10 && value[2] == '/' && value[5] == '/' &&
            (type == "ccExpiry" || type == "date"))
            value = value.substr(3, 2) + "/" + value.substr(0, 2) + "/" + value.substr(6, 4);
        field["value"] = value;
        field["type"] = type;
        auto uid = record.fields.find(c);
        if (uid != record.fields.end() && !utils::UidExists(out, uid->second))
            field["uid"] = uid->second;
        else
            field["label"] = column;
        out.emplace_back(std::move(field));
    }
    return out.empty() ? JsonValue() : JsonValue(std::move(out));
}

} // namespace Ovelin
