#include "dashlanecsv/DashlaneCsv.h"

#include <algorithm>
#include <map>
#include <vector>

#include "dashlanecsv/MailAddress.h"
#include "framework/ImportFailure.h"
#include "framework/ImportFrame.h"
#include "framework/ImporterRegistry.h"
#include "framework/InputDecoding.h"
#include "framework/Text.h"
#include "framework/ValueHelpers.h"

namespace Ovelin {

namespace {

const ImporterRegistrar registrar(
    "DashlaneCsv", [] { return std::make_unique<DashlaneCsv>(); }, &DashlaneCsv::templates);

const char* const kCardTypeHelp = "Use -ty credentials/ids/payments/personalInfo/securenotes";

// Per card type: a fixed source type, or the row's "type" value -> source type.
struct CardKind {
    std::string fixedSource;
    std::map<std::string, std::string> byType;
    std::vector<std::string> passedOver;
};

const std::map<std::string, CardKind>& cardKinds() {
    static const std::map<std::string, CardKind> kinds{
        {"credentials", {"login", {}, {"note", "title", "category"}}},
        {"securenotes", {"securenotes", {}, {"title", "note"}}},
        {"ids",
         {"",
          {{"passport", "passport"},
           {"card", "identitycard"},
           {"license", "license"},
           {"social_security", "social_security"},
           {"tax_number", "tax"}},
          {"type"}}},
        {"payments",
         {"",
          {{"bank", "bankaccount"}, {"payment_card", "creditcard"}},
          {"type", "note", "expiration_year", "name"}}},
        {"personalInfo",
         {"",
          {{"name", "identity"},
           {"email", "emailAccount"},
           {"number", "phoneNumber"},
           {"address", "address"},
           {"company", "company"},
           {"website", "website"}},
          {"item_name", "type"}}}};
    return kinds;
}

std::string titleColumn(const std::string& cardType, const RowTable& row) {
    if (cardType == "credentials" || cardType == "securenotes")
        return "title";
    if (cardType == "ids")
        return "name";
    if (cardType == "personalInfo")
        return "item_name";
    return row.get("type") == "payment_card" ? "name" : "";
}

} // namespace

TemplateTable DashlaneCsv::templates() {
    TemplateTable t;
    t["login"] = {
        "login.default",
        {{"username", "10"}, {"password", "11"}, {"email", "12"}, {"url", "13"}, {"otpSecret", "102"}},
        {}};
    t["creditcard"] = {"creditcard.default",
                       {{"account_name", "0"},
                        {"number", "1"},
                        {"cc_number", "1"},
                        {"code", "2"},
                        {"expiration_date", "4"},
                        {"issue_date", "7"}},
                       {}};
    t["identitycard"] = {
        "misc.identity", {{"name", "1"}, {"number", "2"}, {"issue_date", "5"}, {"expiration_date", "6"}}, {}};
    t["bankaccount"] = {
        "finance.bankaccount",
        {{"account_holder", "0"}, {"account_number", "2"}, {"issuing_bank", "4"}, {"routing_number", "5"}},
        {}};
    t["identity"] = {"identity.default",
                     {{"title", "129"},
                      {"first_name", "130"},
                      {"middle_name", "131"},
                      {"last_name", "132"},
                      {"date_of_birth", "134"},
                      {"place_of_birth", "146"},
                      {"login", "164"}},
                     {}};
    t["emailAccount"] = {"computer.emailaccount", {{"email", "0"}}, {}};
    t["phoneNumber"] = {"misc.contact", {{"phone_number", "3"}}, {}};
    t["address"] = {"misc.address",
                    {{"address", "0"},
                     {"address_door_code", "1"},
                     {"city", "4"},
                     {"state", "5"},
                     {"zip", "6"},
                     {"country", "7"}},
                    {}};
    t["company"] = {"identity.default", {{"job_title", "139"}}, {}};
    t["website"] = {"login.default", {{"url", "13"}}, {}};
    t["securenotes"] = {"note.default", {}, {}};
    t["tax"] = {"misc.default", {}, {}};
    t["passport"] = {"travel.passport",
                     {{"name", "0"},
                      {"number", "2"},
                      {"place_of_issue", "6"},
                      {"issue_date", "7"},
                      {"expiration_date", "8"}},
                     {}};
    t["license"] = {"license.driving",
                    {{"name", "0"}, {"number", "1"}, {"expiration_date", "5"}, {"issue_date", "6"}},
                    {}};
    t["social_security"] = {"misc.socialsecurityno", {{"name", "0"}, {"number", "1"}}, {}};
    return t;
}

bool DashlaneCsv::isValidEmail(std::string_view text) {
    return isSingleMailbox(text);
}

std::string DashlaneCsv::Parse(const std::string& path, const std::string& cardType) {
    ImportFrame frame;
    return frame.run([&] {
        if (!cardKinds().count(cardType))
            throw TextFailure(kCardTypeHelp);
        auto table = utils::ReadCsvTable(path);

        std::vector<std::vector<std::string>> paths;
        for (const auto& row : table.rows) {
            const std::string& category = row.get("category");
            if (category.empty())
                continue;
            for (auto& piece : Text::split(category, ","))
                paths.push_back({std::move(piece)});
        }
        folders_ = GenerateFoldersMap(paths);
        frame.setFolders(folders_.toRecords());

        for (std::size_t i = 0; i < table.rows.size(); ++i) {
            const RowTable& row = table.rows[i];
            frame.item({row.get("type"), static_cast<std::int64_t>(i) + 1},
                       [&] { return card(row, cardType, frame.currentField); });
        }
    });
}

JsonValue DashlaneCsv::card(const RowTable& row, const std::string& cardType,
                            std::string& currentField) const {
    const CardKind& kind = cardKinds().at(cardType);
    std::string source = kind.fixedSource;
    if (source.empty()) {
        auto it = kind.byType.find(row.get("type"));
        if (it == kind.byType.end())
            throw ImportFailure("unknown record type \"" + row.get("type") + "\"");
        source = it->second;
    }
    const std::string& templateId = TemplateMap.at(source).templateId;

    JsonObject item;
    item["template_type"] = templateId;
    item["category"] = utils::CategoryOf(templateId);
    std::string column = titleColumn(cardType, row);
    std::string title = column.empty() ? row.get("type") : row.get(column);
    item["title"] = title.empty() ? row.get("type") : title;
    item["fields"] = fields(row, cardType, source, currentField);
    item["note"] = row.get("note");
    JsonArray ids;
    const std::string& category = row.get("category");
    if (!category.empty())
        for (const auto& piece : Text::split(category, ","))
            if (const auto* f = folders_.find(piece))
                ids.emplace_back(f->uuid);
    item["folders"] = std::move(ids);
    return JsonValue(std::move(item));
}

JsonValue DashlaneCsv::fields(const RowTable& row, const std::string& cardType, const std::string& sourceType,
                              std::string& currentField) const {
    const CardKind& kind = cardKinds().at(cardType);
    const TemplateRecord& record = TemplateMap.at(sourceType);
    bool usernameWasEmail = false;
    JsonArray list;
    for (const auto& column : row.header().distinctNames()) {
        currentField = column;
        std::string value = row.get(column);
        if (value.empty() ||
            std::find(kind.passedOver.begin(), kind.passedOver.end(), column) != kind.passedOver.end())
            continue;
        std::string name = column;
        if (column == "expiration_month") {
            name = "expiration_date";
            value += "/" + row.get("expiration_year");
        }
        if (cardType == "credentials") {
            if (column == "username") {
                if (isValidEmail(value)) {
                    name = "email";
                    usernameWasEmail = true;
                }
            } else if (column == "username2" && usernameWasEmail) {
                name = "username";
            } else if (column.rfind("username", 0) == 0) {
                name = "Alternative Username";
            }
        }
        JsonObject field;
        field["value"] = value;
        auto uid = record.fields.find(name);
        if (uid != record.fields.end() && !utils::UidExists(list, uid->second)) {
            field["uid"] = uid->second;
        } else {
            field["label"] = name;
            field["type"] =
                sourceType == "creditcard" && name == "cc_number" ? std::string("ccNumber") : FieldType(name);
        }
        list.emplace_back(std::move(field));
    }
    return list.empty() ? JsonValue() : JsonValue(std::move(list));
}

} // namespace Ovelin
