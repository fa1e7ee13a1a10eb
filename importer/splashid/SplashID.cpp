#include "splashid/SplashID.h"

#include <stdexcept>

#include "framework/DateTime.h"
#include "framework/ImportFailure.h"
#include "framework/ImportFrame.h"
#include "framework/ImporterRegistry.h"
#include "framework/ImporterTables.h"
#include "framework/InputFile.h"
#include "framework/Text.h"
#include "framework/ValueHelpers.h"

namespace Ovelin {

namespace {

const ImporterRegistrar registrar(
    "SplashID", [] { return std::make_unique<SplashID>(); }, &SplashID::templates);

const char* const kSeparator = "|";
constexpr std::size_t kSectionStart = 5; // cells before the sections of a new-layout record

std::vector<CsvRecord> readRecords(const std::string& path) {
    auto file = InputFile::open(path);
    MemorySource source(Text::uniformLineEnds(file->readAll()));
    CsvReader::Options options;
    options.fieldsPerRecord = -1;
    CsvReader reader(source, options);
    return reader.readAll();
}

bool isBoolText(const std::string& s) {
    std::string lower = Text::toLower(s);
    return lower == "true" || lower == "false";
}

std::string templateIdOf(const TemplateTable& table, const std::string& recordType) {
    auto it = table.find(recordType);
    return it == table.end() ? std::string("misc.other") : it->second.templateId;
}

} // namespace

TemplateTable SplashID::templates() {
    TemplateTable t;
    t["Web Logins"] = {
        "login.default",
        {{"User ID", "10"}, {"Username", "10"}, {"URL", "13"}, {"Password", "11"}, {"OTP", "102"}},
        {}};
    t["Email Accounts"] = {"computer.emailaccount",
                           {{"Username", "1"},
                            {"Password", "2"},
                            {"port", "6"},
                            {"SMTP Host", "5"},
                            {"POP3 Host", "3"},
                            {"Website", "8"}},
                           {}};
    t["Credit Cards"] = {"creditcard.default",
                         {{"PIN", "3"}, {"Card #", "1"}, {"Expir Date", "4"}, {"Bank", "6"}, {"Name", "0"}},
                         {}};
    t["Addresses"] = {"misc.address",
                      {{"City", "4"},
                       {"State", "5"},
                       {"Zip Code", "6"},
                       {"Country", "7"},
                       {"Email", "10"},
                       {"Phone", "9"},
                       {"Zip", "9"}},
                      {}};
    t["Insurance"] = {
        "finance.insurance",
        {{"Company", "0"}, {"Policy #", "2"}, {"Insured", "6"}, {"Date", "7"}, {"Phone #", "18"}},
        {}};
    t["Prescriptions"] = {"misc.prescription",
                          {{"RX#", "0"}, {"Name", "1"}, {"Doctor", "2"}, {"Pharmacy", "3"}, {"Phone #", "4"}},
                          {}};
    t["Bank Accounts"] = {"finance.bankaccount",
                          {{"Account #", "2"},
                           {"PIN", "12"},
                           {"Name", "4"},
                           {"Branch", "6"},
                           {"Phone #", "106"},
                           {"Branch Code", "7"}},
                          {}};
    t["Clothes Size"] = {"misc.clothsize", {{"Shirt size", "2"}, {"Pant size", "3"}, {"Shoe size", "1"}}, {}};
    t["Combinations"] = {"misc.combilock", {{"Code", "1"}}, {}};
    t["Files"] = {"misc.default", {}, {}};
    t["Frequent Flyer"] = {"travel.freqflyer", {{"Number", "1"}, {"Name", "0"}, {"Date", "2"}}, {}};
    t["Identification"] = {
        "misc.identity", {{"Number", "2"}, {"Name", "1"}, {"Date", "5"}, {"Country", "4"}}, {}};
    t["Memberships"] = {"misc.membership", {{"Account #", "1"}, {"Name", "10"}, {"Date", "12"}}, {}};
    t["Phone Numbers"] = {"misc.contact", {{"Phone #", "3"}, {"Name", "0"}}, {}};
    t["Serial Numbers"] = {"misc.serial", {{"Serial #", "1"}, {"Date", "4"}}, {}};
    t["Servers"] = {"computer.server", {{"Username", "175"}, {"Password", "176"}, {"Address", "8"}}, {}};
    t["Vehicles"] = {
        "misc.vehicleinfo",
        {{"Make/Model", "0"}, {"Lic Plate #", "3"}, {"VIN #", "4"}, {"Insurance", "16"}, {"Year", "2"}},
        {}};
    return t;
}

bool SplashID::checkSplashIDVersion(const CsvRecord& record) {
    if (record.size() < 6 || !isBoolText(record[3]) || !isBoolText(record[4]))
        return false;
    std::vector<std::size_t> separators;
    for (std::size_t i = kSectionStart; i < record.size(); ++i)
        if (record[i] == kSeparator)
            separators.push_back(i);
    if (separators.size() != 5)
        return false;
    std::size_t values = separators[0] - kSectionStart;
    std::size_t labels = separators[1] - separators[0] - 1;
    std::size_t kinds = separators[2] - separators[1] - 1;
    return values == labels && labels == kinds;
}

std::string SplashID::Parse(const std::string& path, const std::string&) {
    ImportFrame frame;
    return frame.run([&] {
        auto records = readRecords(path);
        if (!records.empty()) {
            newFormat_ = checkSplashIDVersion(records.front());
            if (!newFormat_)
                records.erase(records.begin()); // the header line
        }

        std::vector<std::vector<std::string>> paths;
        for (const auto& r : records) {
            if (!newFormat_) {
                if (!r.back().empty())
                    paths.push_back({r.back()});
                continue;
            }
            int section = 1;
            for (std::size_t i = kSectionStart; i < r.size(); ++i) {
                if (r[i] == kSeparator)
                    ++section;
                else if (section == 5 && !r[i].empty())
                    paths.push_back({r[i]});
            }
        }
        folders_ = GenerateFoldersMap(paths);
        frame.setFolders(folders_.toRecords());

        for (std::size_t i = 0; i < records.size(); ++i) {
            const CsvRecord& r = records[i];
            if (r.size() < 2)
                throw std::out_of_range("index out of range [1] with length " + std::to_string(r.size()));
            frame.item({r[1], static_cast<std::int64_t>(i) + 1}, [&] { return card(r, frame.currentField); });
        }
    });
}

JsonValue SplashID::card(const CsvRecord& record, std::string& currentField) const {
    const std::size_t n = record.size();
    if (n < 5)
        throw std::out_of_range("record of " + std::to_string(n) + " cells");
    JsonObject item;
    if (!newFormat_) {
        std::string templateId = templateIdOf(TemplateMap, record[0]);
        item["template_type"] = templateId;
        item["category"] = utils::CategoryOf(templateId);
        item["title"] = record[1];
        item["note"] = record[n - 2];
        item["fields"] = fields(record);
        JsonArray ids;
        if (const auto* f = folders_.find(record[n - 1]))
            ids.emplace_back(f->uuid);
        item["folders"] = std::move(ids);
        return JsonValue(std::move(item));
    }

    const std::string& recordType = record[1];
    std::string templateId = templateIdOf(TemplateMap, recordType);
    item["template_type"] = templateId;
    item["category"] = utils::CategoryOf(templateId);
    item["title"] = record[2];
    if (!record[3].empty())
        item["favorite"] = Text::isTrueForm(Text::toLower(record[3]));

    std::vector<NewItemStruct> list;
    JsonArray folderIds;
    int section = 1;
    std::size_t pos = 0;
    bool dated = false;
    for (std::size_t i = kSectionStart; i < n; ++i) {
        const std::string& cell = record[i];
        if (cell == kSeparator) {
            ++section;
            pos = 0;
            continue;
        }
        switch (section) {
        case 1:
            list.push_back({"", cell, "", ""});
            break;
        case 2:
            if (pos >= list.size())
                throw ImportFailure("label without a field");
            list[pos++].label = cell;
            break;
        case 3: {
            auto parts = Text::split(cell, ":");
            if (parts.size() != 2)
                break; // not a kind cell; the next one applies to the same field
            if (pos >= list.size())
                throw ImportFailure("field kind without a field");
            list[pos].fieldType = parts[0];
            list[pos].isSensitive = parts[1];
            ++pos;
            break;
        }
        case 4:
            if (pos == 0)
                item["note"] = cell;
            else
                list.push_back({"Notes", cell, "Text", ""});
            ++pos;
            break;
        case 5:
            if (const auto* f = folders_.find(cell))
                folderIds.emplace_back(f->uuid);
            break;
        case 6:
            if (cell.empty())
                break;
            if (auto t = utils::ParseRfc3339(cell)) {
                if (!dated)
                    item["createdAt"] = *t;
                item["updated_at"] = *t;
                dated = true;
            }
            break;
        default:
            break;
        }
    }
    item["folders"] = std::move(folderIds);
    item["fields"] = fieldsForNewFormat(list, recordType, currentField);
    return JsonValue(std::move(item));
}

JsonArray SplashID::fields(const CsvRecord& record) const {
    JsonArray list;
    const std::size_t n = record.size();
    for (std::size_t i = 2, p = 1; i + 3 < n; ++i, ++p) {
        if (record[i].empty())
            continue;
        JsonObject field;
        field["label"] = "Field(" + std::to_string(p) + ")";
        field["value"] = record[i];
        field["type"] = utils::FieldTypeFromValue(record[i]);
        list.emplace_back(std::move(field));
    }
    return list;
}

JsonArray SplashID::fieldsForNewFormat(const std::vector<NewItemStruct>& list, const std::string& recordType,
                                       std::string& currentField) const {
    auto entry = TemplateMap.find(recordType);
    const TemplateRecord* templ = entry == TemplateMap.end() ? nullptr : &entry->second;
    JsonArray out;
    for (const auto& f : list) {
        currentField = f.label;
        JsonObject field;
        std::string type;
        const std::string* uid = nullptr;
        if (templ) {
            auto it = templ->fields.find(f.label);
            if (it != templ->fields.end() && !utils::UidExists(out, it->second))
                uid = &it->second;
        }
        if (uid) {
            field["uid"] = *uid;
        } else {
            type = f.fieldType.empty() ? FieldType(f.label) : DetectFieldType(f.fieldType);
            field["label"] = f.label;
            field["type"] = type;
        }
        // A field without a kind cell has no sensitivity of its own: a custom field takes the one of
        // its type, a template field (which has no type) is not sensitive.
        if (!f.isSensitive.empty())
            field["sensitive"] = Text::isTrueForm(f.isSensitive);
        else
            field["sensitive"] = !type.empty() && IsSensitive(type);
        field["value"] = f.value;
        if (!f.value.empty())
            out.emplace_back(std::move(field));
    }
    return out;
}

std::string SplashID::DetectFieldType(const std::string& kind) const {
    if (kind == "CC/ Debit Card")
        return "ccType";
    if (kind == "Pin Code" || kind == "Time")
        return "numeric";
    return FieldType(kind);
}

} // namespace Ovelin
