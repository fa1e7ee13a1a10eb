#include "truekey/TrueKey.h"

#include <array>

#include "framework/ImportFailure.h"
#include "framework/ImportFrame.h"
#include "framework/ImporterRegistry.h"
#include "framework/InputDecoding.h"
#include "framework/Text.h"
#include "framework/ValueHelpers.h"

namespace Ovelin {

namespace {

const ImporterRegistrar registrar(
    "TrueKey", [] { return std::make_unique<TrueKey>(); }, &TrueKey::templates);

const std::array<const char*, 4> kCardBrands{"Visa", "Mastercard", "American Express", "Other"};
const std::array<const char*, 2> kGenders{"Male", "Female"};

bool isIgnoredColumn(const std::string& column, const std::string& titleColumn) {
    static const std::array<const char*, 11> ignored{
        "tk_export_version", "hexColor",      "autologin", "protectedWithPassword",
        "favorite",          "subdomainOnly", "kind",      "document_content",
        "content",           "note",          "memo"};
    if (column == titleColumn)
        return true;
    for (const char* name : ignored)
        if (column == name)
            return true;
    return false;
}

// A list position written as a decimal number; anything else counts as 0.
std::int64_t positionOf(const std::string& cell) {
    return Text::parseInt64(cell).value_or(0);
}

TemplateRecord entry(const char* id, const char* titleColumn,
                     std::map<std::string, std::string, std::less<>> fields) {
    return {id, std::move(fields), {{"title", titleColumn}}};
}

} // namespace

TemplateTable TrueKey::templates() {
    TemplateTable t;
    t["login"] = entry("login.default", "name",
                       {{"login", "10"},
                        {"password", "11"},
                        {"url", "13"},
                        {"E-mail", "12"},
                        {"Phone", "14"},
                        {"Security Question", "15"},
                        {"Security Answer", "16"},
                        {"Additional details", "101"},
                        {"login_totp", "102"}});
    t["drivers"] = entry("license.driving", "title",
                         {{"fullName", "0"},
                          {"number", "1"},
                          {"class", "2"},
                          {"state", "3"},
                          {"country", "4"},
                          {"expirationDate", "5"},
                          {"issueDate", "6"},
                          {"If lost, call", "7"},
                          {"gender", "8"},
                          {"dateOfBirth", "9"},
                          {"address", "10"},
                          {"height", "11"},
                          {"conditions", "13"}});
    t["note"] = entry("note.default", "title", {});
    t["cc"] = entry("creditcard.default", "title",
                    {{"cardholder", "0"},
                     {"number", "1"},
                     {"cvv", "2"},
                     {"pin", "3"},
                     {"expiryDate", "4"},
                     {"bank", "6"},
                     {"phoneTollFree", "8"},
                     {"creditLimit", "10"},
                     {"cashLimit", "11"},
                     {"interest", "12"},
                     {"website", "14"},
                     {"type", "17"},
                     {"issueDate", "18"}});
    t["identity"] =
        entry("identity.default", "title",
              {{"initial", "129"},     {"firstName", "130"},  {"lastName", "132"},  {"gender", "133"},
               {"dateOfBirth", "134"}, {"occupation", "136"}, {"company", "137"},   {"department", "138"},
               {"jobtitle", "139"},    {"busphone", "140"},   {"address", "142"},   {"street", "143"},
               {"city", "144"},        {"state", "145"},      {"zipCode", "147"},   {"defphone", "149"},
               {"cellphone", "150"},   {"telephone", "151"},  {"skype", "156"},     {"yahoo", "158"},
               {"msn", "159"},         {"icq", "160"},        {"aim", "161"},       {"website", "163"},
               {"username", "164"},    {"email", "165"},      {"reminderq", "166"}, {"remindera", "167"},
               {"forumsig", "168"}});
    t["membership"] = entry("misc.membership", "title",
                            {{"Organization", "0"},
                             {"memberId", "1"},
                             {"PIN", "2"},
                             {"phoneNumber", "3"},
                             {"expiryDate", "4"},
                             {"Website", "6"},
                             {"Username", "7"},
                             {"password", "8"},
                             {"If lost, call", "9"},
                             {"fullName", "10"},
                             {"Group", "11"},
                             {"memberSince", "12"},
                             {"E-mail", "13"},
                             {"Online access", "126"}});
    t["passport"] = entry("travel.passport", "title",
                          {{"fullName", "0"},
                           {"type", "1"},
                           {"number", "2"},
                           {"country", "4"},
                           {"dateOfBirth", "5"},
                           {"Issued at", "6"},
                           {"issueDate", "7"},
                           {"expirationDate", "8"},
                           {"deliveryPlace", "9"},
                           {"Authority", "10"},
                           {"Replacements", "12"},
                           {"If lost, call", "13"},
                           {"gender", "14"},
                           {"Online access", "187"},
                           {"website", "188"},
                           {"Username", "189"},
                           {"password", "190"}});
    t["ssn"] = entry("misc.socialsecurityno", "title", {{"fullName", "0"}, {"number", "1"}, {"date", "2"}});
    return t;
}

std::string TrueKey::Parse(const std::string& path, const std::string&) {
    ImportFrame frame;
    return frame.run([&] {
        CsvReader::Options options;
        options.lazyQuotes = true;
        options.fieldsPerRecord = -1;
        auto table = utils::MakeCsvTable(utils::DecodingCsv(InputFile::open(path), options)->readAll());
        const std::size_t width = table.header->names().size();

        for (std::size_t i = 0; i < table.rows.size(); ++i) {
            const RowTable& row = table.rows[i];
            const std::size_t cells = row.cells().size();
            bool full = cells == width;
            ItemMeta meta;
            meta.itemNumber = static_cast<std::int64_t>(i) + 1;
            meta.hasTitle = full;
            if (full) {
                auto kind = TemplateMap.find(row.get("kind"));
                meta.title =
                    kind == TemplateMap.end() ? std::string() : row.get(kind->second.extra.at("title"));
            }
            frame.item(meta, [&]() -> JsonValue {
                if (cells > width)
                    throw ImportFailure("record with more cells than the header");
                return card(row, full, frame.currentField);
            });
        }
    });
}

JsonValue TrueKey::card(const RowTable& row, bool full, std::string& currentField) const {
    JsonObject item;
    if (!full) {
        // A record cut short is kept as a note of whatever it holds.
        std::vector<std::string> parts;
        for (const auto& cell : row.cells())
            if (!cell.empty())
                parts.push_back(cell);
        item["template_type"] = "note.default";
        item["category"] = "note";
        item["note"] = Text::join(parts, "\n");
        return JsonValue(std::move(item));
    }
    const std::string& kind = row.get("kind");
    auto entry = TemplateMap.find(kind);
    if (entry == TemplateMap.end())
        throw ImportFailure("unknown kind \"" + kind + "\"");
    const std::string& titleColumn = entry->second.extra.at("title");
    item["template_type"] = entry->second.templateId;
    item["category"] = utils::CategoryOf(entry->second.templateId);
    item["title"] = row.get(titleColumn);
    item["fields"] = fields(row, titleColumn, kind, currentField);
    item["favorite"] = row.get("favorite") == "true" ? 1 : 0;
    const char* first = kind == "note" ? "document_content" : "memo";
    const char* second = kind == "note" ? "content" : "note";
    if (!row.get(first).empty())
        item["note"] = row.get(first);
    else if (!row.get(second).empty())
        item["note"] = row.get(second);
    return JsonValue(std::move(item));
}

JsonArray TrueKey::fields(const RowTable& row, const std::string& titleColumn, const std::string& kind,
                          std::string& currentField) const {
    const TemplateRecord& templ = TemplateMap.at(kind);
    JsonArray list;
    for (const auto& column : row.header().distinctNames()) {
        currentField = column;
        if (isIgnoredColumn(column, titleColumn))
            continue;
        std::string name = column;
        std::string value = row.get(column);
        if (column == "firstName" || column == "lastName") {
            if (kind != "identity") {
                if (column == "lastName")
                    continue;
                name = "fullName";
                value = std::string(Text::trimSpace(row.get("firstName"))) + " " +
                        std::string(Text::trimSpace(row.get("lastName")));
            }
        } else if (column == "streetNumber") {
            continue;
        } else if (column == "street") {
            value = std::string(Text::trimSpace(row.get("streetNumber") + " " + row.get("street")));
        } else if (column == "gender" && !value.empty()) {
            std::int64_t pos = positionOf(value);
            if (pos < 0 || pos >= static_cast<std::int64_t>(kGenders.size()))
                throw ImportFailure("gender out of range");
            value = kGenders[static_cast<std::size_t>(pos)];
        } else if (column == "type" && !value.empty() && kind == "cc") {
            // Only a card's type is an index into the card brands; an index outside the list is
            // kept as written rather than losing the card.
            std::int64_t pos = positionOf(value);
            if (pos >= 0 && pos < static_cast<std::int64_t>(kCardBrands.size()))
                value = kCardBrands[static_cast<std::size_t>(pos)];
        }

        std::string type = FieldType(name);
        if (kind == "cc" && name == "issueDate")
            type = "ccValidfrom";
        else if (kind == "cc" && name == "expiryDate")
            type = "ccExpiry";
        if (type == "date" || type == "ccExpiry" || type == "ccValidfrom") {
            value = value.substr(0, value.find('T'));
            if (type != "date" && !value.empty() && value.find('-') != std::string::npos) {
                auto parts = Text::split(value, "-");
                value = std::string(Text::trimSpace(parts[1])) + "/" + std::string(Text::trimSpace(parts[0]));
            }
        }

        JsonObject field;
        auto uid = templ.fields.find(name);
        if (uid != templ.fields.end() && !utils::UidExists(list, uid->second)) {
            field["uid"] = uid->second;
        } else {
            field["label"] = Text::titleCase(name);
            field["type"] = type;
            field["sensitive"] = IsSensitive(type);
        }
        field["value"] = value;
        list.emplace_back(std::move(field));
    }
    return list;
}

} // namespace Ovelin
