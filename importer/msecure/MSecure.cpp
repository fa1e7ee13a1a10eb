#include "msecure/MSecure.h"

#include <stdexcept>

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
    "MSecure", [] { return std::make_unique<MSecure>(); }, &MSecure::templates);

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

std::string beforePipe(const std::string& s) {
    return s.substr(0, s.find('|'));
}

const std::string& at(const CsvRecord& record, std::size_t i) {
    if (i >= record.size())
        throw std::out_of_range("index out of range [" + std::to_string(i) + "] with length " +
                                std::to_string(record.size()));
    return record[i];
}

// Every record of the file. A record with a quoting fault is kept (with the fields read before the
// fault) but marked, so that it is reported as a failed item instead of being imported in part.
std::vector<MSecure::Record> readRecords(const std::string& path) {
    auto file = InputFile::open(path);
    CsvReader::Options options;
    options.fieldsPerRecord = -1;
    CsvReader reader(*file, options);
    std::vector<MSecure::Record> records;
    CsvRecord fields;
    std::optional<CsvParseError> fault;
    while (reader.readTolerant(fields, fault))
        records.push_back({std::move(fields), fault.has_value()});
    return records;
}

} // namespace

TemplateTable MSecure::templates() {
    TemplateTable t;
    t["Router Settings"] = {"computer.wifi",
                            {{"Password", "9"},
                             {"IP Address", "12"},
                             {"Network Name", "2"},
                             {"Network Password", "5"},
                             {"Security Type", "3"}},
                            {}};
    t["Drivers License"] = {"license.driving",
                            {{"Full Name", "0"},
                             {"Date of Birth", "9"},
                             {"Number", "1"},
                             {"State", "3"},
                             {"Issue Date", "6"},
                             {"Expiration Date", "5"}},
                            {}};
    t["Registration Code"] = {"misc.regcode", {{"Code", "0"}, {"Registration Date", "1"}}, {}};
    t["Combination"] = {"misc.combilock", {{"Code", "1"}}, {}};
    t["Reward Program"] = {"misc.rewardprogram",
                           {{"Member Name", "1"},
                            {"Member ID", "10"},
                            {"Rewards URL", "9"},
                            {"Company", "0"},
                            {"Phone No.", "8"}},
                           {}};
    t["Software License"] = {"license.software",
                             {{"License Key", "1"},
                              {"License To", "3"},
                              {"Registered Email", "180"},
                              {"Company", "5"},
                              {"Download Link", "6"},
                              {"Website", "9"},
                              {"Price Paid", "182"},
                              {"Support Email", "10"},
                              {"Purchase Date", "13"},
                              {"Order Number", "14"}},
                             {}};
    t["Vehicle Info"] = {"misc.vehicleinfo",
                         {{"License No.", "3"},
                          {"VIN", "4"},
                          {"Year", "2"},
                          {"Make", "1"},
                          {"Model", "0"},
                          {"Date Purchased", "13"}},
                         {}};
    t["Frequent Flyer"] = {
        "travel.freqflyer",
        {{"Number", "1"}, {"URL", "5"}, {"Username", "6"}, {"Password", "7"}, {"Mileage", "3"}},
        {}};
    t["Prescription"] = {
        "misc.prescription",
        {{"RX Number", "0"}, {"Name", "1"}, {"Doctor", "2"}, {"Pharmacy", "3"}, {"Phone Number", "4"}},
        {}};
    t["Outdoor License"] = {"license.hunting",
                            {{"Number", "1"},
                             {"Issue Date", "5"},
                             {"Expiration Date", "6"},
                             {"Approved Wildlife", "7"},
                             {"Max Quota", "8"},
                             {"State", "2"},
                             {"Country", "4"}},
                            {}};
    t["Social Security"] = {"misc.socialsecurityno", {{"Name", "0"}, {"Number", "1"}}, {}};
    t["Passport"] = {"travel.passport",
                     {{"Name", "0"},
                      {"Number", "2"},
                      {"Type", "1"},
                      {"Issuing Country", "9"},
                      {"Issuing Authority", "10"},
                      {"Nationality", "15"},
                      {"Issue Date", "7"},
                      {"Expiration Date", "8"},
                      {"Place of Birth", "4"}},
                     {}};
    t["Secure Note"] = {"note.default", {}, {}};
    t["Identity"] = {"identity.default",
                     {{"First Name", "130"},
                      {"Last Name", "132"},
                      {"Birthdate", "134"},
                      {"Company", "137"},
                      {"Title", "129"},
                      {"City", "144"},
                      {"State", "145"},
                      {"Country", "146"},
                      {"Zip", "147"},
                      {"Home Phone", "151"},
                      {"Office Phone", "140"},
                      {"Mobile Phone", "149"},
                      {"Email", "165"},
                      {"Skype", "156"},
                      {"Website", "163"}},
                     {}};
    t["Bank Account"] = {"finance.bankaccount",
                         {{"Name", "0"},
                          {"Account Number", "2"},
                          {"PIN", "12"},
                          {"Branch", "6"},
                          {"Routing Number", "5"},
                          {"Account Type", "1"},
                          {"Phone Number", "106"}},
                         {}};
    t["Insurance Info"] = {
        "finance.insurance", {{"Policy Number", "2"}, {"Date", "7"}, {"Phone Number", "17"}}, {}};
    t["Membership"] = {"misc.membership",
                       {{"Member ID", "1"}, {"Name", "10"}, {"Start Date", "12"}, {"Expiration Date", "4"}},
                       {}};
    t["Login"] = {"login.default", {{"Website", "13"}, {"Username", "10"}, {"Password", "11"}}, {}};
    t["Voice Mail"] = {"misc.voicemail", {{"Access No.", "0"}, {"PIN", "1"}}, {}};
    t["Calling Card"] = {"misc.calling", {{"Access No.", "1"}, {"PIN", "3"}}, {}};
    t["Email Account"] = {"computer.emailaccount",
                          {{"Username", "1"},
                           {"Password", "2"},
                           {"Outgoing Mail Server", "5"},
                           {"Incoming Port Number", "6"},
                           {"Outgoing Port Number", "7"}},
                          {}};
    t["Credit Card"] = {"creditcard.default",
                        {{"Card Number", "1"},
                         {"Expiration Date", "4"},
                         {"Security Code", "2"},
                         {"Name on Card", "0"},
                         {"PIN", "3"},
                         {"Issuing Bank", "6"},
                         {"Phone Number", "8"}},
                        {}};
    t["Birthdays"] = {"misc.other", {}, {}};
    t["Web Logins"] = {"login.default", {{"Website", "13"}, {"Username", "10"}, {"Password", "11"}}, {}};
    t["Clothes Size"] = {"misc.clothsize", {}, {}};
    t["Note"] = {"note.default", {}, {}};
    return t;
}

std::string MSecure::Parse(const std::string& path, const std::string&) {
    ImportFrame frame;
    return frame.run([&] {
        auto records = readRecords(path);

        // The version-6 layout has a "|" in the first cell of every record, banner aside.
        newFormat_ = true;
        for (std::size_t i = 0; i < records.size() && i < 5; ++i) {
            if (records[i].faulty)
                continue;
            const std::string& first = at(records[i].fields, 0);
            if (first.find('|') == std::string::npos && !startsWith(first, "mSecure6"))
                newFormat_ = false;
        }
        bool banner = !records.empty() && !records[0].faulty && at(records[0].fields, 0).size() >= 7 &&
                      startsWith(records[0].fields[0], "mSecure");

        std::vector<std::vector<std::string>> paths;
        for (std::size_t i = banner ? 1 : 0; i < records.size(); ++i) {
            if (records[i].faulty)
                continue;
            const CsvRecord& r = records[i].fields;
            if (newFormat_) {
                if (r.size() < 3)
                    continue;
                for (const auto& part : Text::split(r[2], ",")) {
                    std::string name(Text::trimSpace(part));
                    if (!name.empty())
                        paths.push_back({name});
                }
            } else if (!at(r, 0).empty()) {
                paths.push_back({r[0]});
            }
        }
        folders_ = GenerateFoldersMap(paths);
        frame.setFolders(folders_.toRecords());

        for (std::size_t i = banner ? 1 : 0; i < records.size(); ++i) {
            const Record& rec = records[i];
            const CsvRecord& r = rec.fields;
            // The log entry is made outside the per-item guard: a sound record that lacks the cell
            // of its title ends the import. A faulty record takes what was read of it.
            ItemMeta meta;
            if (newFormat_) {
                meta.itemNumber = static_cast<std::int64_t>(i) + 1;
                meta.title = rec.faulty && r.empty() ? std::string() : beforePipe(at(r, 0));
            } else {
                meta.itemNumber = static_cast<std::int64_t>(i);
                meta.title = rec.faulty ? (r.size() > 2 ? r[2] : std::string()) : at(r, 2);
            }
            frame.item(meta, [&]() -> JsonValue {
                if (rec.faulty)
                    throw ImportFailure("record with a quoting fault");
                return card(r, frame.currentField);
            });
        }
    });
}

JsonValue MSecure::card(const CsvRecord& record, std::string& currentField) const {
    if (newFormat_ && record.size() < 3)
        throw std::out_of_range("record without tags");
    const std::string& sourceType = at(record, 1);
    auto entry = TemplateMap.find(sourceType);
    std::string templateId =
        entry == TemplateMap.end() ? std::string("misc.other") : entry->second.templateId;

    JsonObject item;
    item["template_type"] = templateId;
    item["category"] = utils::CategoryOf(templateId);
    item["title"] = newFormat_ ? beforePipe(record[0]) : record[2];
    if (record.size() >= 4)
        item["note"] = Text::replaceAll(record[3], "\\n", "\n");
    if (record.size() < 5)
        item["fields"] = JsonValue::array();
    else if (newFormat_)
        item["fields"] = fieldsNewFormat(record, sourceType, currentField);
    else
        item["fields"] = fields(record);

    if (!newFormat_) {
        if (const auto* f = folders_.find(record[0]))
            item["folders"] = JsonArray{JsonValue(f->uuid)};
    } else if (!record[2].empty()) {
        JsonArray ids;
        for (const auto& part : Text::split(record[2], ","))
            if (const auto* f = folders_.find(Text::trimSpace(part)); f && !Text::trimSpace(part).empty())
                ids.emplace_back(f->uuid);
        item["folders"] = std::move(ids);
    }
    return JsonValue(std::move(item));
}

JsonArray MSecure::fields(const CsvRecord& record) const {
    JsonArray list;
    for (std::size_t i = 4; i < record.size(); ++i) {
        JsonObject field;
        field["label"] = "Field(" + std::to_string(i - 3) + ")";
        field["value"] = record[i];
        field["type"] = utils::FieldTypeFromValue(record[i]);
        list.emplace_back(std::move(field));
    }
    return list;
}

JsonArray MSecure::fieldsNewFormat(const CsvRecord& record, const std::string& sourceType,
                                   std::string& currentField) const {
    auto entry = TemplateMap.find(sourceType);
    const TemplateRecord* templ = entry == TemplateMap.end() ? nullptr : &entry->second;
    JsonArray list;
    for (std::size_t i = 4; i < record.size(); ++i) {
        auto parts = Text::split(record[i], "|");
        if (parts.size() < 3)
            continue;
        const std::string& label = parts[0];
        const std::string& kind = parts[1];
        const std::string& raw = parts[2];
        currentField = label;

        JsonObject field;
        field["value"] = std::string(Text::trimSpace(raw));
        std::string type;
        if (Text::equalFold(label, "Security Code"))
            type = "ccCvc";
        else if (sourceType == "Bank Account" && label == "Name")
            type = "ccName";
        else if (sourceType == "Combination" && label == "Code")
            type = "numeric";
        else
            type = FieldType(label);
        field["type"] = type;
        field["sensitive"] = kind == "8" || kind == "9" || IsSensitive(type);

        if (label == "Incoming Mail Server") {
            // The server kind is kept as a number: 3 for POP3, 4 for IMAP.
            if (startsWith(raw, "pop3"))
                field["uid"] = 3;
            else if (startsWith(raw, "imap"))
                field["uid"] = 4;
            else
                field["label"] = label;
        } else {
            utils::ApplyUidRule(field, list, templ, label, label);
        }
        list.emplace_back(std::move(field));
    }
    return list;
}

} // namespace Ovelin
