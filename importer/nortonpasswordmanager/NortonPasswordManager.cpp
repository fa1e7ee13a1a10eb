#include "nortonpasswordmanager/NortonPasswordManager.h"

#include <set>

#include "framework/ImportFailure.h"
#include "framework/ImportFrame.h"
#include "framework/ImporterRegistry.h"
#include "framework/InputDecoding.h"
#include "framework/Text.h"
#include "framework/ValueHelpers.h"

namespace Ovelin {

namespace {
const ImporterRegistrar registrar(
    "NortonPasswordManager", [] { return std::make_unique<NortonPasswordManager>(); },
    &NortonPasswordManager::templates);

const std::map<std::string, std::string, std::less<>> kTitleColumns = {{"login", "Site Name"},
                                                                       {"address", "Address Title"},
                                                                       {"notes", "Title"},
                                                                       {"creditCard", "Card Name"},
                                                                       {"bankAccount", "Account Name"}};

const std::set<std::string, std::less<>> kNeverFields = {
    "Information", "Site Name",     "Notes",        "Address Title", "Title",  "Favorite",
    "Item Type",   "Card Comments", "Account Name", "Card Name",     "Secure", "Expiry Year"};

std::string titleOf(const RowTable& row) {
    auto it = kTitleColumns.find(row.get("Item Type"));
    return it == kTitleColumns.end() ? std::string() : row.get(it->second);
}

bool blank(const std::string& s) {
    return Text::trimSpace(s).empty();
}
} // namespace

TemplateTable NortonPasswordManager::templates() {
    return {
        {"login",
         {"login.default",
          {{"User Name", "10"},
           {"Password", "11"},
           {"Login URL", "13"},
           {"Phone", "14"},
           {"Security Answer", "16"}},
          {}}},
        {"address",
         {"misc.address",
          {{"fullname", "0"},
           {"Street", "2"},
           {"Street 2", "3"},
           {"City", "4"},
           {"State", "5"},
           {"Postal", "6"},
           {"Region", "7"},
           {"Mobile Phone", "9"},
           {"Email", "10"}},
          {}}},
        {"creditCard",
         {"creditcard.default",
          {{"Name On Card", "0"},
           {"Card Number", "1"},
           {"CVV/CVC", "2"},
           {"Card PIN", "3"},
           {"Expiry Date", "4"},
           {"Card Type", "17"}},
          {}}},
        {"bankAccount",
         {"finance.bankaccount",
          {{"Owner Name", "0"},
           {"Account Number", "2"},
           {"Bank Name", "4"},
           {"Routing Number", "5"},
           {"SWIFT/BIC", "8"},
           {"IBAN", "9"}},
          {}}},
        {"notes", {"note.default", {}, {}}},
    };
}

std::string NortonPasswordManager::Parse(const std::string& path, const std::string&) {
    ImportFrame frame;
    return frame.run([&] {
        auto file = InputFile::open(path);
        CsvReader::Options options;
        options.fieldsPerRecord = -1;
        CsvReader reader(*file, options);
        auto records = reader.readAll();
        if (records.size() < 4)
            return;
        std::shared_ptr<const CsvHeader> header = std::make_shared<const CsvHeader>(records[2]);
        std::int64_t number = 0;
        for (std::size_t r = 3; r < records.size(); ++r) {
            if (!records[r].empty() && records[r][0] == "Item Type") {
                header = std::make_shared<const CsvHeader>(records[r]);
                continue;
            }
            CsvRecord cells = std::move(records[r]);
            if (cells.size() > header->names().size())
                cells.resize(header->names().size());
            RowTable row(header, std::move(cells));
            ++number;
            if (row.get("type") == "folder")
                continue;
            frame.item({titleOf(row), number}, [&] { return card(row, frame.currentField); });
        }
    });
}

JsonValue NortonPasswordManager::card(const RowTable& row, std::string& currentField) const {
    const std::string& itemType = row.get("Item Type");
    auto it = TemplateMap.find(itemType);
    if (it == TemplateMap.end())
        throw ImportFailure("unknown item type \"" + itemType + "\"");
    JsonObject item;
    item["template_type"] = it->second.templateId;
    item["category"] = utils::CategoryOf(it->second.templateId);
    item["title"] = titleOf(row);
    const std::string& notes = row.get("Notes");
    const std::string& comments = row.get("Card Comments");
    item["note"] = !notes.empty() ? notes : !comments.empty() ? comments : row.get("Information");
    item["fields"] = JsonValue(fields(row, itemType, currentField));
    item["favorite"] = row.get("Favorite") == "true" ? 1 : 0;
    return JsonValue(std::move(item));
}

JsonArray NortonPasswordManager::fields(const RowTable& row, const std::string& itemType,
                                        std::string& currentField) const {
    const TemplateRecord& record = TemplateMap.at(itemType);
    bool address = itemType == "address";
    JsonArray out;
    for (const auto& column : row.header().distinctNames()) {
        if (!row.has(column))
            continue;
        currentField = column;
        if (kNeverFields.count(column))
            continue;
        if (address && (column == "First Name" || column == "Middle Name" || column == "Last Name" ||
                        column == "DOB Month" || column == "DOB Year"))
            continue;
        std::string name = column;
        std::string value = row.get(column);
        if (address && column == "Salutation") {
            // The joined name is kept when any part is filled, also without a salutation.
            std::vector<std::string> parts{value, row.get("First Name"), row.get("Middle Name"),
                                           row.get("Last Name")};
            if (std::all_of(parts.begin(), parts.end(), blank))
                continue;
            name = "fullname";
            value = utils::MergeStringList(parts, " ");
        } else if (address && column == "DOB Day") {
            std::vector<std::string> parts{value, row.get("DOB Month"), row.get("DOB Year")};
            if (std::all_of(parts.begin(), parts.end(), blank))
                continue;
            name = "Birth date";
            value = utils::MergeStringList(parts, "/");
        } else {
            if (blank(value))
                continue;
            if (column == "Expiry Month") {
                name = "Expiry Date";
                value = (value.size() == 1 ? "0" + value : value) + "/" + row.get("Expiry Year");
            }
        }
        JsonObject field;
        field["value"] = value;
        std::optional<std::string> type;
        if (name == "fullname")
            type = "text";
        else if (name == "Login URL")
            type = FieldType("url");
        auto uid = record.fields.find(name);
        if (uid != record.fields.end() && !utils::UidExists(out, uid->second)) {
            field["uid"] = uid->second;
        } else {
            field["label"] = name;
            type = FieldType(name);
        }
        if (type) {
            field["type"] = *type;
            field["sensitive"] = IsSensitive(*type);
        }
        out.emplace_back(std::move(field));
    }
    return out;
}

} // namespace Ovelin
