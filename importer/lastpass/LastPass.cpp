#include "lastpass/LastPass.h"

#include <algorithm>

#include "framework/CsvItems.h"
#include "framework/ImportFrame.h"
#include "framework/ImporterRegistry.h"
#include "framework/InputDecoding.h"
#include "framework/Text.h"
#include "framework/ValueHelpers.h"
#include "lastpass/QuotedLiteral.h"

namespace Ovelin {

namespace {

const ImporterRegistrar registrar(
    "LastPass", [] { return std::make_unique<LastPass>(); }, &LastPass::templates);

constexpr char kMarker = '\x10';
const char* const kSecureNoteUrl = "http://sn";

// Cells that begin with the 0x10 byte carry it scattered through the text; it is no content.
std::string withoutMarker(const std::string& cell) {
    if (cell.empty() || cell.front() != kMarker)
        return cell;
    std::string out;
    std::copy_if(cell.begin(), cell.end(), std::back_inserter(out), [](char c) { return c != kMarker; });
    return out;
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

} // namespace

TemplateTable LastPass::templates() {
    TemplateTable t;
    t["Software License"] = {"license.software",
                             {{"Version", "0"},
                              {"License Key", "1"},
                              {"Licensed to", "3"},
                              {"Admin e-mail", "4"},
                              {"Company", "5"},
                              {"Download page", "6"},
                              {"Publisher", "8"},
                              {"Website", "9"},
                              {"Support Email", "10"},
                              {"Price", "12"},
                              {"Purchase date", "13"},
                              {"Purchase Date", "13"},
                              {"Order number", "14"},
                              {"Order Number", "14"},
                              {"Order Total", "15"},
                              {"Product name", "16"},
                              {"Number of Licenses", "17"},
                              {"Login page", "18"},
                              {"Username", "19"},
                              {"Password", "20"},
                              {"Helpline", "21"},
                              {"Registered e-mail", "180"},
                              {"One time fee", "181"},
                              {"Subscription fee", "182"},
                              {"Subscription due", "183"},
                              {"Order details", "184"},
                              {"Admin access", "185"},
                              {"Additional details", "186"}},
                             {}};
    t["Database"] = {"computer.database",
                     {{"Server", "0"},
                      {"Port", "1"},
                      {"Database", "2"},
                      {"Hostname", "3"},
                      {"Password", "4"},
                      {"SID", "5"},
                      {"Alias", "6"},
                      {"options", "7"},
                      {"Type", "8"}},
                     {}};
    t["Driver's License"] = {"license.driving",
                             {{"Name", "0"},
                              {"Number", "1"},
                              {"License Class", "2"},
                              {"State", "3"},
                              {"Country", "4"},
                              {"Expiration Date", "5"},
                              {"Issued on", "6"},
                              {"If lost, call", "7"},
                              {"Sex", "8"},
                              {"Date of Birth", "9"},
                              {"Address", "10"},
                              {"Height", "11"},
                              {"conditions", "13"}},
                             {}};
    t["Server"] = {"computer.server",
                   {{"Service", "0"},
                    {"Tasks", "1"},
                    {"OS", "2"},
                    {"RAM", "3"},
                    {"Storage", "4"},
                    {"CPU", "5"},
                    {"RAID", "6"},
                    {"Location", "7"},
                    {"IP address", "8"},
                    {"DNS", "9"},
                    {"admin_console_username", "11"},
                    {"admin_console_password", "12"},
                    {"support_contact_url", "14"},
                    {"Billing info", "15"},
                    {"admin_console_url", "16"},
                    {"Hosting provider", "17"},
                    {"Helpline", "18"},
                    {"Port", "19"},
                    {"Username", "175"},
                    {"Password", "176"}},
                   {}};
    t["Credit Card"] = {"creditcard.default",
                        {{"Name on Card", "0"},
                         {"Number", "1"},
                         {"cvv", "2"},
                         {"pin", "3"},
                         {"Expiration Date", "4"},
                         {"bank", "6"},
                         {"phoneTollFree", "8"},
                         {"creditLimit", "10"},
                         {"cashLimit", "11"},
                         {"interest", "12"},
                         {"website", "14"},
                         {"Type", "17"},
                         {"Start Date", "18"}},
                        {}};
    t["Address"] = {"misc.address",
                    {{"fullname", "0"},
                     {"City / Town", "4"},
                     {"State", "5"},
                     {"Zip / Postal Code", "6"},
                     {"Country", "7"},
                     {"Phone", "9"},
                     {"Email Address", "10"}},
                    {}};
    t["Bank Account"] = {"finance.bankaccount",
                         {{"owner", "0"},
                          {"Account Type", "1"},
                          {"Account Number", "2"},
                          {"Bank Name", "4"},
                          {"Routing Number", "5"},
                          {"Branch name", "6"},
                          {"Branch code", "7"},
                          {"SWIFT Code", "8"},
                          {"IBAN Number", "9"},
                          {"Debit card number", "11"},
                          {"Pin", "12"},
                          {"Expiry date", "13"},
                          {"cvv", "14"},
                          {"Customer id", "16"},
                          {"website", "17"},
                          {"Username", "18"},
                          {"password", "19"},
                          {"Transaction password", "20"},
                          {"phone", "22"},
                          {"T-PIN", "23"},
                          {"Branch Address", "24"},
                          {"Branch Phone", "25"},
                          {" Card type", "26"},
                          {"Withdrawal limit", "27"},
                          {"Internet banking", "105"},
                          {"Registered phone", "106"},
                          {"Branch details", "107"},
                          {"Linked card", "108"},
                          {"Additional details", "109"},
                          {"IFSC code", "169"}},
                         {}};
    t["Email Account"] = {"computer.emailaccount",
                          {{"E-mail", "0"},
                           {"Username", "1"},
                           {"Password", "2"},
                           {"pop_server", "3"},
                           {"IMAP server", "4"},
                           {"SMTP Server", "5"},
                           {"Port", "6"},
                           {"pop_port", "7"},
                           {"SMTP Port", "7"},
                           {"website", "8"},
                           {"Type", "9"},
                           {"pop_authentication", "11"},
                           {"smtp_authentication", "11"},
                           {"smtp_security", "15"},
                           {"Auth. method", "16"},
                           {"provider", "18"},
                           {"local", "19"},
                           {"Helpline", "20"},
                           {"Web access", "21"},
                           {"pop_security", "21"},
                           {"Incoming server", "112"},
                           {"Contact information", "114"},
                           {"password", "171"},
                           {"pop_password", "171"},
                           {"smtp_password", "171"}},
                          {}};
    t["Membership"] = {"misc.membership",
                       {{"Organization", "0"},
                        {"Member ID", "1"},
                        {"PIN", "2"},
                        {"Telephone", "3"},
                        {"Expiration Date", "4"},
                        {"Website", "6"},
                        {"Member Name", "7"},
                        {"Password", "8"},
                        {"If lost, call", "9"},
                        {"Membership Number", "10"},
                        {"Group", "11"},
                        {"Start Date", "12"},
                        {"E-mail", "13"},
                        {"Online access", "126"}},
                       {}};
    t["Instant Messenger"] = {"computer.messaging",
                              {{"Type", "0"},
                               {"ID", "1"},
                               {"Server", "2"},
                               {"Port", "3"},
                               {"Nick name", "4"},
                               {"Username", "5"},
                               {"Password", "6"}},
                              {}};
    t["Passport"] = {"travel.passport",
                     {{"Name", "0"},
                      {"Type", "1"},
                      {"Number", "2"},
                      {"birthplace", "4"},
                      {"Date of Birth", "5"},
                      {"Issued Date", "7"},
                      {"expiry_date", "8"},
                      {"Expiration Date", "8"},
                      {"Country", "9"},
                      {"Issuing Authority", "10"},
                      {"Replacements", "12"},
                      {"If lost, call", "13"},
                      {"Sex", "14"},
                      {"Nationality", "15"},
                      {"Online access", "187"},
                      {"website", "188"},
                      {"username", "189"},
                      {"password", "190"}},
                     {}};
    t["Wi-Fi Password"] = {"computer.wifi",
                           {{"name", "0"},
                            {"airport_id", "1"},
                            {"network_name", "2"},
                            {"wireless_security", "3"},
                            {"Password", "4"},
                            {"Network password", "5"},
                            {"disk_password", "6"},
                            {"website", "7"},
                            {"Billing info", "8"},
                            {"wireless_password", "9"},
                            {"server", "12"},
                            {"username", "13"}},
                           {}};
    TemplateRecord insurance{"finance.insurance",
                             {{"Company", "0"},
                              {"Policy name", "1"},
                              {"Policy Number", "2"},
                              {"Policy Type", "3"},
                              {"Premium", "5"},
                              {"Sum assured", "6"},
                              {"Issue date", "7"},
                              {"Expiration", "8"},
                              {"Term", "9"},
                              {"Customer ID", "11"},
                              {"URL", "12"},
                              {"Username", "13"},
                              {"Password", "14"},
                              {"Agent name", "16"},
                              {"Agent Name", "16"},
                              {"Helpline", "17"},
                              {"Policy holder", "19"},
                              {"Nominee", "20"},
                              {"Renewal date", "21"},
                              {"Online access", "110"},
                              {"Additional details", "111"}},
                             {}};
    t["Health Insurance"] = insurance;
    t["Insurance"] = insurance;
    t["Social Security"] = {"misc.socialsecurityno", {{"Name", "0"}, {"Number", "1"}, {"Date", "2"}}, {}};
    t["Login"] = {"login.default",
                  {{"username", "10"},
                   {"password", "11"},
                   {"E-mail", "12"},
                   {"url", "13"},
                   {"Phone", "14"},
                   {"Security Question", "15"},
                   {"Security Answer", "16"},
                   {"Additional details", "101"},
                   {"TOTP", "102"}},
                  {}};
    t["Secure Note"] = {"note.default", {}, {}};
    t["SSH Key"] = {"computer.other", {}, {}};
    return t;
}

std::string LastPass::Parse(const std::string& path, const std::string&) {
    ImportFrame frame;
    return frame.run([&] {
        auto table = utils::ReadCsvTable(path);
        for (auto& row : table.rows) {
            const std::string& grouping = row.get("grouping");
            if (!grouping.empty() && grouping.front() == kMarker)
                row.set("grouping", withoutMarker(grouping));
        }

        std::vector<std::string> groupings;
        for (const auto& row : table.rows) {
            const std::string& g = row.get("grouping");
            if (g.empty() || g == "(none)")
                continue;
            if (std::find(groupings.begin(), groupings.end(), g) == groupings.end())
                groupings.push_back(g);
        }
        std::vector<std::vector<std::string>> paths;
        for (const auto& g : groupings)
            paths.push_back(Text::split(g, "\\"));
        folders_ = GenerateFoldersMap(paths);
        frame.setFolders(folders_.toRecords());

        CsvItems::convertRows(
            frame, table.rows, [](const RowTable& row) { return row.get("name"); },
            [&](const RowTable& row) { return card(row, frame.currentField); });
    });
}

JsonValue LastPass::card(const RowTable& row, std::string& currentField) {
    const std::string& extra = row.get("extra");
    JsonObject item;
    if (auto t = templateOf(extra, row.get("url"))) {
        item["template_type"] = t->id;
        item["category"] = t->category;
    }
    item["title"] = row.get("name");
    item["fields"] = fields(row, currentField);
    item["favorite"] = row.get("fav") == "1" ? 1 : 0;
    item["note"] = cardNote(extra);
    JsonArray ids;
    auto names = Text::split(row.get("grouping"), "\\");
    if (const auto* folder = folders_.find(names.back()))
        ids.emplace_back(folder->uuid);
    item["folders"] = std::move(ids);
    return JsonValue(std::move(item));
}

std::optional<LastPass::Template> LastPass::templateOf(const std::string& extra, const std::string& url) {
    if (startsWith(extra, "NoteType"))
        return noteTemplate(extra);
    if (url == kSecureNoteUrl) {
        cardType_ = "Note";
        return Template{"note.default", "note"};
    }
    cardType_ = "Login";
    return Template{"login.default", "login"};
}

const TemplateRecord* LastPass::cardRecord() const {
    if (cardType_.empty())
        return nullptr;
    auto it = TemplateMap.find(cardType_);
    return it == TemplateMap.end() ? nullptr : &it->second;
}

JsonArray LastPass::fields(const RowTable& row, std::string& currentField) const {
    const TemplateRecord* record = cardRecord();
    JsonArray list;
    for (const auto& column : row.header().distinctNames()) {
        currentField = column;
        std::string cell = withoutMarker(row.get(column));
        if (column == "fav" || column == "grouping" || column == "name" || cell == kSecureNoteUrl)
            continue;
        if (column == "extra") {
            if (startsWith(cell, "NoteType")) {
                currentField = "extra";
                noteFields(cell, list);
            }
            continue;
        }
        if (cell.empty())
            continue;
        JsonObject field;
        field["value"] = unquoteOrKeep(cell);
        if (Text::toLower(column).find("password") != std::string::npos) {
            field["type"] = "password";
            field["sensitive"] = true;
        } else {
            std::string type = FieldType(column);
            field["type"] = type;
            field["sensitive"] = IsSensitive(type);
        }
        utils::ApplyUidRule(field, list, record, column, Text::toLower(column));
        list.emplace_back(std::move(field));
    }
    return list;
}

std::string LastPass::fieldType(const std::string& label) const {
    auto it = FieldTypeMap.find(Text::toLower(label));
    return it == FieldTypeMap.end() ? std::string("text") : it->second;
}

} // namespace Ovelin
