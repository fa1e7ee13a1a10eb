#include "onepasswordcsv/OnePasswordCSV.h"

#include <algorithm>
#include <array>
#include <map>

#include "framework/ImportFailure.h"
#include "framework/ImportFrame.h"
#include "framework/ImporterRegistry.h"
#include "framework/InputDecoding.h"
#include "framework/InputFile.h"
#include "framework/Text.h"
#include "framework/ValueHelpers.h"

namespace Ovelin {

namespace {

const ImporterRegistrar registrar(
    "OnePasswordCSV", [] { return std::make_unique<OnePasswordCSV>(); }, &OnePasswordCSV::templates);

using Labels = std::map<std::string, std::string, std::less<>>;

const char* const kNewHeader = "Title,Url,Username,Password,OTPAuth,Favorite,Archived,Tags,Notes";

// The template keys in the order they break ties when a row is matched by its labels. The second
// keys (aliases such as "Driver License") are left out: they score like their entry but never win.
const std::array<const char*, 20> kScoredKeys{"Software Licence",
                                              "Database",
                                              "Driver Licence",
                                              "Secure Note",
                                              "Server",
                                              "Reward Programme",
                                              "Reward Program",
                                              "Credit Card",
                                              "Login",
                                              "Password",
                                              "Outdoor Licence",
                                              "Identity",
                                              "Social Security Number",
                                              "Outdoor License",
                                              "Bank Account",
                                              "Software License",
                                              "Email Account",
                                              "Membership",
                                              "Passport",
                                              "Wireless Router"};

// Columns whose cells feed the item's own members (or are dropped) and never become fields.
bool isMetaColumn(std::string_view name) {
    static const std::array<std::string_view, 25> meta{
        "uuid",       "Created Date", "Modified Date", "Tags",    "tags",       "Title", "UUID",
        "AUTOSUBMIT", "SCOPE",        "NOTES",         "TAGS",    "TITLE",      "title", "Titel",
        "Notizen",    "Notities",     "Type",          "Notes",   "autosubmit", "ainfo", "ps",
        "scope",      "notesPlain",   "Favorite",      "Archived"};
    for (auto m : meta)
        if (m == name)
            return true;
    return false;
}

Labels softwareLabels() {
    return {{"DOWNLOAD_LINK", "6"},
            {"DOWNLOAD PAGE", "6"},
            {"ORDER DETAILS", "184"},
            {"ADMIN E-MAIL", "4"},
            {"PRODUCT_VERSION", "0"},
            {"VERSION", "0"},
            {"ADMIN ACCESS", "185"},
            {"PRODUCT NAME", "16"},
            {"ONE TIME FEE", "181"},
            {"LOGIN PAGE", "18"},
            {"ORDER_NUMBER", "14"},
            {"ORDER NUMBER", "14"},
            {"USERNAME", "19"},
            {"COMPANY", "5"},
            {"SUPPORT_EMAIL", "10"},
            {"RETAIL_PRICE", "12"},
            {"RETAIL PRICE", "12"},
            {"SUBSCRIPTION FEE", "182"},
            {"REG_CODE", "1"},
            {"LICENSE KEY", "1"},
            {"PASSWORD", "20"},
            {"PUBLISHER_NAME", "8"},
            {"PUBLISHER", "8"},
            {"REG_NAME", "3"},
            {"LICENSED TO", "3"},
            {"HELPLINE", "21"},
            {"NO. OF USERS", "17"},
            {"WEBSITE", "9"},
            {"ORDER_DATE", "13"},
            {"PURCHASE DATE", "13"},
            {"REG_EMAIL", "180"},
            {"REGISTERED EMAIL", "180"},
            {"ADDITIONAL DETAILS", "186"},
            {"ORDER_TOTAL", "15"},
            {"ORDER TOTAL", "15"},
            {"SUBSCRIPTION DUE", "183"}};
}

Labels rewardLabels() {
    return {{"ADDITIONAL", "10"},
            {"WEBSITE", "9"},
            {"CUSTOMER_SERVICE_PHONE", "7"},
            {"CUSTOMER SERVICE PHONE", "7"},
            {"MEMBER_NAME", "1"},
            {"MEMBER NAME", "1"},
            {"PIN", "3"},
            {"RESERVATION PHONE", "8"},
            {"COMPANY_NAME", "0"},
            {"COMPANY NAME", "0"},
            {"MEMBER_SINCE", "6"},
            {"MEMBER SINCE", "6"},
            {"NUMBER", "2"}};
}

Labels outdoorLabels() {
    return {{"EXPIRES", "6"}, {"NAME", "0"},   {"GAME", "7"},          {"APPROVED WILDLIFE", "7"},
            {"COUNTRY", "4"}, {"REGION", "3"}, {"VALID_FROM", "5"},    {"VALID FROM", "5"},
            {"NUMBER", "1"},  {"QUOTA", "8"},  {"MAXIMUM QUOTA", "8"}, {"STATE", "2"}};
}

} // namespace

TemplateTable OnePasswordCSV::templates() {
    TemplateTable t;
    t["Software Licence"] = {"license.software", softwareLabels(), {}};
    t["Database"] = {"computer.database",
                     {{"USERNAME", "3"},
                      {"OPTIONS", "7"},
                      {"CONNECTION OPTIONS", "7"},
                      {"DATABASE", "2"},
                      {"SERVER", "0"},
                      {"ALIAS", "6"},
                      {"SID", "5"},
                      {"PASSWORD", "4"},
                      {"DATABASE_TYPE", "8"},
                      {"TYPE", "8"},
                      {"PORT", "1"}},
                     {}};
    t["Driver Licence"] = {"license.driving",
                           {{"CONDITIONS", "13"},
                            {"CONDITIONS / RESTRICTIONS", "13"},
                            {"EXPIRY_DATE", "5"},
                            {"EXPIRY DATE", "5"},
                            {"NAME", "0"},
                            {"FULL NAME", "0"},
                            {"COUNTRY", "4"},
                            {"SEX", "8"},
                            {"NUMBER", "1"},
                            {"HEIGHT", "11"},
                            {"STATE", "3"},
                            {"ADDRESS", "10"},
                            {"IF LOST, CALL", "7"},
                            {"ISSUED ON", "6"},
                            {"CLASS", "2"},
                            {"LICENSE CLASS", "2"},
                            {"BIRTHDATE", "9"},
                            {"BIRTH DATE", "9"},
                            {"DATE OF BIRTH", "9"}},
                           {}};
    t["Secure Note"] = {"note.default", {}, {}};
    t["Server"] = {"computer.server",
                   {{"USERNAME", "175"},
                    {"TASKS", "1"},
                    {"RAID", "6"},
                    {"ADMIN_CONSOLE_PASSWORD", "12"},
                    {"CONSOLE PASSWORD", "12"},
                    {"SERVICE", "0"},
                    {"SUPPORT_CONTACT_URL", "14"},
                    {"SUPPORT URL", "14"},
                    {"PASSWORD", "176"},
                    {"HELPLINE", "18"},
                    {"RAM", "3"},
                    {"STORAGE", "4"},
                    {"HOSTING PROVIDER", "17"},
                    {"CPU", "5"},
                    {"IP ADDRESS", "8"},
                    {"ADMIN_CONSOLE_URL", "16"},
                    {"ADMIN CONSOLE URL", "16"},
                    {"LOCATION", "7"},
                    {"DNS", "9"},
                    {"BILLING INFO", "15"},
                    {"PORT", "19"},
                    {"OS", "2"},
                    {"ADMIN_CONSOLE_USERNAME", "11"},
                    {"ADMIN CONSOLE USERNAME", "11"}},
                   {}};
    t["Reward Programme"] = {"misc.rewardprogram", rewardLabels(), {}};
    t["Reward Program"] = {"misc.rewardprogram", rewardLabels(), {}};
    t["Credit Card"] = {"creditcard.default",
                        {{"CCNUM", "1"},
                         {"NUMBER", "1"},
                         {"TYPE", "17"},
                         {"CVV", "2"},
                         {"VERIFICATION NUMBER", "2"},
                         {"EXPIRY", "4"},
                         {"EXPIRY DATE", "4"},
                         {"VALIDFROM", "18"},
                         {"VALID FROM", "18"},
                         {"BANK", "6"},
                         {"FREEPHONE", "8"},
                         {"TOLL FREE", "8"},
                         {"WEBSITE", "14"},
                         {"CREDITLIMIT", "10"},
                         {"CREDIT LIMIT", "10"},
                         {"CARDHOLDER", "0"},
                         {"CARDHOLDER NAME", "0"},
                         {"CASHLIMIT", "11"},
                         {"CASH WITHDRAWAL LIMIT", "11"},
                         {"ISSUING BANK", "6"},
                         {"INTEREST", "12"},
                         {"INTEREST RATE", "12"},
                         {"PIN", "3"},
                         {"USERNAME", "15"}},
                        {}};
    t["Login"] = {"login.default",
                  {{"USERNAME", "10"},
                   {"PASSWORD", "11"},
                   {"EMAIL", "12"},
                   {"URL", "13"},
                   {"WEBSITE", "13"},
                   {"TOTP", "102"},
                   {"ONE-TIME PASSWORD", "102"},
                   {"USERID", "10"},
                   {"PASS", "11"},
                   {"Username", "10"},
                   {"Password", "11"},
                   {"Url", "13"},
                   {"OTPAuth", "102"}},
                  {}};
    t["Password"] = {"password.default", {{"USERNAME", "0"}, {"PASSWORD", "1"}}, {}};
    t["Outdoor Licence"] = {"license.hunting", outdoorLabels(), {}};
    t["Identity"] = {"identity.default",
                     {{"OCCUPATION", "136"}, {"FIRSTNAME", "130"},
                      {"FIRST NAME", "130"}, {"LASTNAME", "132"},
                      {"LAST NAME", "132"},  {"INITIAL", "129"},
                      {"SEX", "133"},        {"BIRTHDATE", "134"},
                      {"BIRTH DATE", "134"}, {"DATE OF BIRTH", "134"},
                      {"COMPANY", "137"},    {"DEPARTMENT", "138"},
                      {"JOBTITLE", "139"},   {"JOB TITLE", "139"},
                      {"DEFPHONE", "149"},   {"DEFAULT PHONE", "149"},
                      {"BUSPHONE", "140"},   {"BUSINESS", "140"},
                      {"HOMEPHONE", "151"},  {"HOME", "151"},
                      {"CELLPHONE", "150"},  {"CELL", "150"},
                      {"USERNAME", "164"},   {"EMAIL", "165"},
                      {"REMINDERQ", "166"},  {"REMINDER QUESTION", "166"},
                      {"REMINDERA", "167"},  {"REMINDER ANSWER", "167"},
                      {"FORUMSIG", "168"},   {"FORUM SIGNATURE", "168"},
                      {"WEBSITE", "163"},    {"AIM", "161"},
                      {"AOL/AIM", "161"},    {"ICQ", "160"},
                      {"MSN", "159"},        {"YAHOO", "158"},
                      {"SKYPE", "156"}},
                     {}};
    t["Social Security Number"] = {
        "misc.socialsecurityno", {{"DATE", "2"}, {"NUMBER", "1"}, {"NAME", "0"}}, {}};
    t["Outdoor License"] = {"license.hunting", outdoorLabels(), {}};
    t["Bank Account"] = {"finance.bankaccount",
                         {{"REGISTERED PHONE", "106"},
                          {"ACCOUNTNO", "2"},
                          {"ACCOUNT NUMBER", "2"},
                          {"CVV", "14"},
                          {"VERIFICATION NUMBER", "14"},
                          {"BRANCH DETAILS", "107"},
                          {"IFSC CODE", "169"},
                          {"BANKNAME", "4"},
                          {"BANK NAME", "4"},
                          {"PASSWORD", "19"},
                          {"EXPIRY DATE", "13"},
                          {"WEBSITE", "17"},
                          {"DEBIT CARD NUMBER", "11"},
                          {"PIN", "12"},
                          {"T-PIN", "23"},
                          {"CUSTOMER ID", "16"},
                          {"ROUTING NUMBER", "5"},
                          {"SWIFT", "8"},
                          {"WITHDRAWAL LIMIT", "27"},
                          {"USERNAME", "18"},
                          {" CARD TYPE", "26"},
                          {"PHONE", "22"},
                          {"TELEPHONE", "22"},
                          {"TRANSACTION PASSWORD", "20"},
                          {"IBAN", "9"},
                          {"BRANCH CODE", "7"},
                          {"ACCOUNT TYPE", "1"},
                          {"ADDITIONAL DETAILS", "109"},
                          {"BRANCH PHONE", "25"},
                          {"INTERNET BANKING", "105"},
                          {"LINKED CARD", "108"},
                          {"ADDRESS", "24"},
                          {"OWNER", "0"},
                          {"NAME ON ACCOUNT", "0"},
                          {"BRANCH NAME", "6"}},
                         {}};
    Labels licence = softwareLabels();
    licence["SUPPORT EMAIL"] = "10";
    t["Software License"] = {"license.software", licence, {}};
    t["Email Account"] = {"computer.emailaccount",
                          {{"SMTP_USERNAME", "170"},
                           {"POP_USERNAME", "170"},
                           {"USERNAME", "170"},
                           {"WEBSITE", "8"},
                           {"PROVIDER'S WEBSITE", "8"},
                           {"HELPLINE", "20"},
                           {"POP_SERVER", "3"},
                           {"SERVER", "3"},
                           {"WEB ACCESS", "21"},
                           {"POP_SECURITY", "21"},
                           {"POP_AUTHENTICATION", "11"},
                           {"SMTP_AUTHENTICATION", "11"},
                           {"SMTP_SERVER", "5"},
                           {"SMTP SERVER", "5"},
                           {"SMTP_SECURITY", "15"},
                           {"OUTGOING SERVER", "113"},
                           {"E-MAIL", "0"},
                           {"LOCAL", "19"},
                           {"AUTH METHOD", "16"},
                           {"CONTACT INFORMATION", "114"},
                           {"PROVIDER", "18"},
                           {"SERVER TYPE", "9"},
                           {"IMAP SERVER", "4"},
                           {"INCOMING SERVER", "112"},
                           {"PASSWORD", "171"},
                           {"POP_PASSWORD", "171"},
                           {"SMTP_PASSWORD", "171"},
                           {"POP_PORT", "7"},
                           {"SMTP_PORT", "7"},
                           {"PORT NUMBER", "7"}},
                          {}};
    t["Membership"] = {"misc.membership",
                       {{"EXPIRY DATE", "4"},
                        {"GROUP", "11"},
                        {"MEMBER ID", "1"},
                        {"MEMBER NAME", "10"},
                        {"MEMBER SINCE", "12"},
                        {"PASSWORD", "8"},
                        {"TELEPHONE", "3"},
                        {"WEBSITE", "6"},
                        {"USERNAME", "7"}},
                       {}};
    t["Passport"] = {"travel.passport",
                     {{"WEBSITE", "188"},    {"USERNAME", "189"},      {"REPLACEMENTS", "12"},
                      {"EXPIRY_DATE", "8"},  {"EXPIRY DATE", "8"},     {"PASSWORD", "190"},
                      {"SEX", "14"},         {"ISSUING_COUNTRY", "9"}, {"ISSUING COUNTRY", "9"},
                      {"BIRTHPLACE", "4"},   {"PLACE OF BIRTH", "4"},  {"AUTHORITY", "10"},
                      {"NUMBER", "2"},       {"ONLINE ACCESS", "187"}, {"BIRTHDATE", "5"},
                      {"BIRTH DATE", "5"},   {"DATE OF BIRTH", "5"},   {"IF LOST, CALL", "13"},
                      {"NATIONALITY", "15"}, {"ISSUED AT", "6"},       {"TYPE", "1"},
                      {"FULLNAME", "0"},     {"FULL NAME", "0"},       {"ISSUE_DATE ", "7"},
                      {"ISSUED ON", "7"}},
                     {}};
    t["Wireless Router"] = {"computer.wifi",
                            {{"USERNAME", "13"},
                             {"PASSWORD", "4"},
                             {"DISK_PASSWORD", "6"},
                             {"WIRELESS_PASSWORD", "9"},
                             {"NAME", "0"},
                             {"BILLING INFO", "8"},
                             {"WEBSITE", "7"},
                             {"NETWORK PASSWORD", "5"},
                             {"SERVER", "12"},
                             {"WIRELESS_SECURITY", "3"},
                             {"SECURITY", "3"},
                             {"AIRPORT_ID", "1"},
                             {"NETWORK_NAME", "2"}},
                            {}};
    // Other names the "Type" column uses for the same kinds.
    t["Driver License"] = t["Driver Licence"];
    t["creditcard.default"] = t["Credit Card"];
    t["login.default"] = t["Login"];
    t["finance.bankaccount"] = t["Bank Account"];
    return t;
}

namespace {

// Some exports escape a quote inside a quoted field as \" instead of "". Such quotes are rewritten
// to "" before parsing; nothing outside quoted fields is touched. A \" whose quote is followed by a
// separator or a line end is ambiguous: it may close a value that ends in a backslash (a Windows
// folder, say) or be an escaped quote before a comma inside the text. It is taken as the close
// when what follows reads as the start of a sound field: a quoted field, or an unquoted one
// without quotes. So "C:\dir\",next keeps its backslash while "a \"b\", c" stays one field.
std::string normaliseEscapedQuotes(const std::string& in) {
    const std::size_t n = in.size();
    // Where the field after the one that would end at k begins; n when the input ends there.
    auto afterBreak = [&](std::size_t k) -> std::optional<std::size_t> {
        if (k >= n)
            return n;
        if (in[k] == ',' || in[k] == '\n')
            return k + 1;
        if (in[k] == '\r' && (k + 1 == n || in[k + 1] == '\n'))
            return k + 1 == n ? n : k + 2;
        return std::nullopt;
    };
    auto soundFieldAt = [&](std::size_t k) {
        if (k >= n || in[k] == '"')
            return true;
        for (; k < n && in[k] != ',' && in[k] != '\n' && in[k] != '\r'; ++k)
            if (in[k] == '"')
                return false;
        return true;
    };

    std::string out;
    out.reserve(n + 16);
    bool quoted = false;
    bool fieldStart = true;
    for (std::size_t i = 0; i < n; ++i) {
        char c = in[i];
        if (!quoted) {
            quoted = fieldStart && c == '"';
            fieldStart = c == ',' || c == '\n';
            out += c;
            continue;
        }
        if (c == '"') {
            if (i + 1 < n && in[i + 1] == '"') {
                out += "\"\"";
                ++i;
            } else {
                quoted = false;
                out += c;
            }
            continue;
        }
        if (c == '\\' && i + 1 < n && in[i + 1] == '"') {
            auto next = afterBreak(i + 2);
            if (next && soundFieldAt(*next)) {
                out += "\\\""; // the backslash ends the value, the quote closes the field
                quoted = false;
            } else {
                out += "\"\"";
            }
            ++i;
            continue;
        }
        out += c;
    }
    return out;
}

std::vector<CsvRecord> readRecords(const std::string& path) {
    auto file = InputFile::open(path);
    std::string bytes;
    try {
        bytes = file->readAll();
    } catch (const ImportFailure&) {
        throw TextFailure("Invalid file format");
    }
    std::string text;
    auto b0 = bytes.size() >= 2 ? static_cast<unsigned char>(bytes[0]) : 0;
    auto b1 = bytes.size() >= 2 ? static_cast<unsigned char>(bytes[1]) : 0;
    if (b0 == 0xFF && b1 == 0xFE)
        text = decodeUtf16(bytes, false);
    else if (b0 == 0xFE && b1 == 0xFF)
        text = decodeUtf16(bytes, true);
    else
        text = normaliseEscapedQuotes(bytes);
    MemorySource source(std::move(text));
    CsvReader reader(source);
    return reader.readAll();
}

bool boolForm(std::string_view s, bool& value) {
    if (Text::isTrueForm(s)) {
        value = true;
        return true;
    }
    if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") {
        value = false;
        return true;
    }
    return false;
}

} // namespace

std::string OnePasswordCSV::trim(std::string_view tag) {
    std::string s = Text::replaceAll(tag, "{(", "");
    s = Text::replaceAll(s, ")}", "");
    s = Text::replaceAll(s, "\n", "");
    return std::string(Text::trimSpace(s));
}

std::string OnePasswordCSV::fixFieldLabel(std::string_view text) {
    std::size_t i = text.find(':');
    if (i == std::string_view::npos)
        return std::string(text);
    std::string_view rest = text.substr(i + 1);
    return std::string(rest.substr(0, rest.find(':')));
}

std::string OnePasswordCSV::removeTimeFromDate(std::string_view text) {
    return std::string(text.substr(0, text.find(' ')));
}

std::string OnePasswordCSV::tagCellOf(const RowTable& row) {
    for (const char* name : {"tags", "Tags", "TAGS"})
        if (row.header().has(name))
            return row.get(name);
    return {};
}

std::string OnePasswordCSV::Parse(const std::string& path, const std::string&) {
    ImportFrame frame;
    return frame.run([&] {
        auto table = utils::MakeCsvTable(readRecords(path), false);
        newLayout_ = Text::join(table.header->names(), ",") == kNewHeader;

        std::vector<std::vector<std::string>> paths;
        for (const auto& row : table.rows) {
            std::string cell = newLayout_ ? row.get("Tags") : tagCellOf(row);
            for (const auto& piece : Text::split(cell, ";")) {
                std::string name = trim(piece);
                if (!name.empty())
                    paths.push_back({name});
            }
        }
        folders_ = GenerateFoldersMap(paths);
        frame.setFolders(folders_.toRecords());

        for (std::size_t i = 0; i < table.rows.size(); ++i) {
            const RowTable& row = table.rows[i];
            std::string title = newLayout_ ? row.get("Title") : cardTitle(row);
            frame.item({title, static_cast<std::int64_t>(i) + 1},
                       [&] { return card(row, frame.currentField); });
        }
    });
}

JsonArray OnePasswordCSV::folderIds(const std::string& tagCell) const {
    JsonArray ids;
    for (const auto& piece : Text::split(tagCell, ";")) {
        std::string name = trim(piece);
        if (name.empty())
            continue;
        if (const auto* f = folders_.find(name))
            ids.emplace_back(f->uuid);
    }
    return ids;
}

JsonValue OnePasswordCSV::card(const RowTable& row, std::string& currentField) {
    JsonObject item;
    if (newLayout_) {
        item["template_type"] = "login.default";
        item["category"] = "login";
        item["title"] = row.get("Title");
        item["note"] = row.get("Notes");
        item["fields"] = NewFormatfields(row, currentField);
        bool b = false;
        if (boolForm(row.get("Favorite"), b))
            item["favorite"] = b;
        if (boolForm(row.get("Archived"), b))
            item["archived"] = b;
        item["folders"] = folderIds(row.get("Tags"));
        return JsonValue(std::move(item));
    }

    auto readTime = [](const std::string& cell) { return Text::parseInt64Saturating(cell).value_or(0); };
    if (!row.get("Created Date").empty())
        item["createdAt"] = readTime(row.get("Created Date"));
    if (!row.get("Modified Date").empty())
        item["updated_at"] = readTime(row.get("Modified Date"));
    if (row.get("Favorite") == "true")
        item["favorite"] = 1;
    if (row.get("Archived") == "true")
        item["archived"] = 1;
    auto [templateId, category] = templateOf(row);
    item["template_type"] = templateId;
    item["category"] = category;
    const std::string& autosubmit = row.get("autosubmit");
    item["autosubmit"] = autosubmit == "Always" ? 1 : 0;
    if (auto note = cardNote(row))
        item["note"] = *note;
    item["title"] = cardTitle(row);
    item["fields"] = fields(row, currentField);
    item["folders"] = folderIds(tagCellOf(row));
    return JsonValue(std::move(item));
}

JsonArray OnePasswordCSV::NewFormatfields(const RowTable& row, std::string& currentField) const {
    static const std::array<std::string_view, 5> skipped{"Title", "Favorite", "Archived", "Tags", "Notes"};
    const TemplateRecord& login = TemplateMap.at("Login");
    JsonArray list;
    for (const auto& column : row.header().distinctNames()) {
        if (std::find(skipped.begin(), skipped.end(), column) != skipped.end())
            continue;
        const std::string& cell = row.get(column);
        if (cell.empty())
            continue;
        currentField = column;
        JsonObject field;
        field["value"] = cell;
        std::string type = column == "OTPAuth" ? std::string("totp") : FieldType(column);
        field["type"] = type;
        field["sensitive"] = IsSensitive(type);
        auto uid = login.fields.find(column);
        if (uid != login.fields.end())
            field["uid"] = uid->second;
        list.emplace_back(std::move(field));
    }
    return list;
}

std::pair<std::string, std::string> OnePasswordCSV::templateOf(const RowTable& row) {
    const std::string& type = row.get("Type");
    if (row.header().has("Type") && !type.empty()) {
        cardType_ = type;
        auto it = TemplateMap.find(type);
        if (it != TemplateMap.end())
            return {it->second.templateId, utils::CategoryOf(it->second.templateId)};
    }
    std::string columnText;
    for (const auto& column : row.header().distinctNames())
        if (!row.get(column).empty())
            columnText += column;

    const char* best = nullptr;
    std::size_t bestScore = 0;
    for (const char* key : kScoredKeys) {
        auto it = TemplateMap.find(key);
        if (it == TemplateMap.end())
            continue;
        std::size_t score = 0;
        for (const auto& [label, uid] : it->second.fields)
            if (columnText.find(label) != std::string::npos)
                ++score;
        if (score > bestScore) {
            bestScore = score;
            best = key;
        }
    }
    if (best) {
        cardType_ = best;
        const std::string& id = TemplateMap.at(best).templateId;
        return {id, utils::CategoryOf(id)};
    }
    if (columnText.find("notes") != std::string::npos) {
        cardType_ = "Secure Note";
        return {"note.default", "note"};
    }
    cardType_.clear();
    return {"misc.other", "misc"};
}

std::pair<bool, std::string> OnePasswordCSV::fieldUid(const std::string& label,
                                                      const std::string& cardType) const {
    if (cardType.empty())
        return {false, {}};
    auto entry = TemplateMap.find(cardType);
    if (entry == TemplateMap.end())
        return {true, {}};
    auto it = entry->second.fields.find(Text::toUpper(label));
    return {true, it == entry->second.fields.end() ? std::string() : it->second};
}

JsonArray OnePasswordCSV::fields(const RowTable& row, std::string& currentField) const {
    JsonArray list;
    for (const auto& column : row.header().distinctNames()) {
        const std::string& cell = row.get(column);
        if (column == "urls") {
            currentField = "website";
            for (const auto& url : Text::split(cell, "\n")) {
                JsonObject field;
                field["value"] = url;
                field["type"] = "url";
                field["sensitive"] = 0;
                field["label"] = "Website";
                list.emplace_back(std::move(field));
            }
            continue;
        }
        if (cell.empty() || isMetaColumn(column) || column.find("section") != std::string::npos)
            continue;
        std::string namePart = column.substr(0, column.find('('));
        std::string base = fixFieldLabel(namePart);
        std::string label(Text::trimSpace(Text::unicodeTitleCase(base)));
        currentField = label;

        JsonObject field;
        bool dated = base.find("DATE") != std::string::npos || base.find("FROM") != std::string::npos;
        field["value"] = dated ? removeTimeFromDate(cell) : cell;
        std::string type;
        if (namePart == "p")
            type = "password";
        else if (namePart == "e")
            type = "email";
        else if (label == "Otpauth")
            type = "totp";
        else
            type = fieldType(label);
        field["type"] = type;
        field["sensitive"] = IsSensitive(type);

        auto [found, uid] = fieldUid(label, cardType_);
        if (!found || utils::UidExists(list, uid)) {
            field["label"] = label;
        } else {
            field["uid"] = uid;
            if (uid.empty())
                field["label"] = label;
        }
        list.emplace_back(std::move(field));
    }
    return list;
}

std::string OnePasswordCSV::cardTitle(const RowTable& row) {
    for (const char* name : {"Title", "TITLE", "title", "Type", "ainfo", "Titel"})
        if (row.header().has(name))
            return row.get(name);
    return {};
}

std::optional<std::string> OnePasswordCSV::cardNote(const RowTable& row) {
    for (const char* name : {"Notes", "NOTES", "Notizen", "Notities", "notesPlain"})
        if (row.header().has(name))
            return row.get(name);
    return std::nullopt;
}

} // namespace Ovelin
