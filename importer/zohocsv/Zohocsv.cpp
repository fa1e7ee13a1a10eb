#include "zohocsv/Zohocsv.h"

#include <stdexcept>

#include "framework/ImportFailure.h"
#include "framework/ImportFrame.h"
#include "framework/ImporterRegistry.h"
#include "framework/InputFile.h"
#include "framework/Text.h"
#include "framework/ValueHelpers.h"

namespace Ovelin {

namespace {

const ImporterRegistrar registrar(
    "ZohoCsv", [] { return std::make_unique<Zohocsv>(); }, &Zohocsv::templates);

std::string trimBlanks(std::string_view s) {
    return std::string(Text::trim(s, " "));
}

// The data records (the header record is dropped unread). A record with a quoting fault is kept,
// marked, so that it can be reported as a failed item rather than imported in part.
std::vector<Zohocsv::Record> readRecords(const std::string& path) {
    auto file = InputFile::open(path);
    // Line breaks of every kind become a line feed, inside quoted cells too.
    MemorySource source(Text::uniformLineEnds(file->readAll()));
    CsvReader::Options options;
    options.fieldsPerRecord = -1;
    CsvReader reader(source, options);
    std::vector<Zohocsv::Record> records;
    CsvRecord fields;
    std::optional<CsvParseError> fault;
    bool header = true;
    while (reader.readTolerant(fields, fault)) {
        if (header) {
            header = false;
            continue;
        }
        records.push_back({std::move(fields), fault.has_value()});
    }
    return records;
}

std::vector<std::string> tagNames(const std::string& cell) {
    std::vector<std::string> names;
    for (const auto& part : Text::split(cell, ",")) {
        std::string name(Text::trimSpace(part));
        if (!name.empty())
            names.push_back(std::move(name));
    }
    return names;
}

} // namespace

TemplateTable Zohocsv::templates() {
    TemplateTable t;
    std::map<std::string, std::string, std::less<>> login{
        {"User Name", "10"}, {"Password", "11"}, {"One-time code", "102"}, {"Website", "13"}};
    t["Social Security Number"] = {
        "misc.socialsecurityno", {{"Social Security Number", "1"}, {"Name", "0"}}, {}};
    t["Web Account"] = {"login.default", login, {}};
    t["Unix"] = {"login.default", login, {}};
    t["Windows"] = {"login.default", login, {}};
    t["Health Care"] = {
        "finance.insurance", {{"Health Care Agency", "0"}, {"Policy Number", "2"}, {"Website", "12"}}, {}};
    t["File Store"] = {"note.default", {}, {}};
    t["Bank Account"] = {"finance.bankaccount",
                         {{"Account Number", "2"},
                          {"Online Banking ID", "16"},
                          {"Online Banking Password", "19"},
                          {"Website", "17"}},
                         {}};
    t["Payment Card"] = {
        "creditcard.default",
        {{"Card Number", "1"}, {"Name on Card", "0"}, {"Security Code", "2"}, {"Valid Thru", "4"}},
        {}};
    t["Secure Note"] = {"note.default", {}, {}};
    return t;
}

std::string Zohocsv::Parse(const std::string& path, const std::string&) {
    ImportFrame frame;
    return frame.run([&] {
        auto records = readRecords(path);

        std::vector<std::vector<std::string>> paths;
        for (const auto& rec : records) {
            if (rec.faulty)
                continue;
            if (rec.fields.size() < 7)
                throw std::out_of_range("index out of range [6] with length " +
                                        std::to_string(rec.fields.size()));
            for (auto& name : tagNames(rec.fields[6]))
                paths.push_back({std::move(name)});
        }
        folders_ = GenerateFoldersMap(paths);
        frame.setFolders(folders_.toRecords());

        for (std::size_t i = 0; i < records.size(); ++i) {
            const Record& rec = records[i];
            ItemMeta meta{rec.fields.empty() ? std::string() : rec.fields[0],
                          static_cast<std::int64_t>(i) + 1};
            frame.item(meta, [&]() -> JsonValue {
                if (rec.faulty)
                    throw ImportFailure("record with a quoting fault");
                return card(rec.fields, frame.currentField);
            });
        }
    });
}

JsonValue Zohocsv::card(const CsvRecord& record, std::string& currentField) const {
    const std::string& secret = record[3];
    std::string firstLine = secret.substr(0, secret.find('\n'));
    std::size_t colon = firstLine.find(':');
    if (colon == std::string::npos)
        throw ImportFailure("secret data without a secret type");
    std::string rest = firstLine.substr(colon + 1);
    std::string secretType = trimBlanks(rest.substr(0, rest.find(':')));

    auto entry = TemplateMap.find(secretType);
    std::string templateId =
        entry == TemplateMap.end() ? std::string("misc.other") : entry->second.templateId;

    JsonObject item;
    item["template_type"] = templateId;
    item["category"] = utils::CategoryOf(templateId);
    item["title"] = record[0];
    if (secretType == "Secure Note") {
        std::size_t lineEnd = secret.find('\n');
        if (lineEnd == std::string::npos)
            throw ImportFailure("secure note without content");
        std::string body = secret.substr(lineEnd + 1);
        std::size_t at = body.find(':');
        if (at == std::string::npos)
            throw ImportFailure("secure note without content");
        item["note"] = body.substr(at + 1);
    } else {
        item["note"] = record[4];
    }
    if (record.size() > 8)
        item["favorite"] = Text::isTrueForm(record[8]);
    item["fields"] = fields(record, secretType, currentField);
    JsonArray ids;
    for (const auto& name : tagNames(record[6]))
        if (const auto* f = folders_.find(name))
            ids.emplace_back(f->uuid);
    item["folders"] = std::move(ids);
    return JsonValue(std::move(item));
}

JsonArray Zohocsv::fields(const CsvRecord& record, const std::string& secretType,
                          std::string& currentField) const {
    auto entry = TemplateMap.find(secretType);
    const TemplateRecord* templ = entry == TemplateMap.end() ? nullptr : &entry->second;
    JsonArray list;
    auto freeUid = [&](const std::string& name) -> std::string {
        if (!templ)
            return {};
        auto it = templ->fields.find(name);
        if (it == templ->fields.end() || utils::UidExists(list, it->second))
            return {};
        return it->second;
    };

    if (!record[1].empty()) {
        currentField = "Description";
        JsonObject field;
        field["label"] = "Description";
        field["type"] = FieldType("Description");
        field["value"] = record[1];
        list.emplace_back(std::move(field));
    }

    currentField = "Website";
    if (!record[2].empty()) {
        JsonObject field;
        if (std::string uid = freeUid("Website"); !uid.empty()) {
            field["uid"] = uid;
        } else {
            std::string type = FieldType("Website");
            field["label"] = "Website";
            field["type"] = type;
            field["sensitive"] = IsSensitive(type);
        }
        field["value"] = record[2];
        list.emplace_back(std::move(field));
    }

    for (std::size_t column : {std::size_t(3), std::size_t(5)}) {
        auto lines = Text::split(record[column], "\n");
        if (lines[0] == "SecretType:Secure Note")
            continue; // the note holds its text
        for (const auto& line : lines) {
            if (line.empty() || line.find("SecretType") != std::string::npos)
                continue;
            std::size_t colon = line.find(':');
            if (colon == std::string::npos) {
                currentField = trimBlanks(line);
                throw ImportFailure("data line without a name");
            }
            std::string name = trimBlanks(std::string_view(line).substr(0, colon));
            currentField = name;
            std::string value = line.substr(colon + 1);

            JsonObject field;
            std::string uid = freeUid(name);
            if (!uid.empty())
                field["uid"] = uid;
            else
                field["label"] = name;
            std::string type;
            if (name == "Security Code" && secretType == "Payment Card")
                type = "ccCvc";
            else if (Text::toLower(name).find("password") != std::string::npos)
                type = "password";
            else if (secretType == "Social Security Number")
                type = "numeric";
            else if (uid.empty())
                type = FieldType(name);
            if (!type.empty()) {
                field["type"] = type;
                field["sensitive"] = IsSensitive(type);
            }
            field["value"] = value;
            if (!value.empty())
                list.emplace_back(std::move(field));
        }
    }

    if (record.size() > 9 && !record[9].empty()) {
        currentField = "One-time code";
        JsonObject field;
        if (std::string uid = freeUid("One-time code"); !uid.empty()) {
            field["uid"] = uid;
        } else {
            field["label"] = "One-time code";
            field["type"] = FieldType("totp");
        }
        field["value"] = record[9];
        list.emplace_back(std::move(field));
    }
    return list;
}

} // namespace Ovelin
