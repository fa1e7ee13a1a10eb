#include "stickypassword/StickyPassword.h"

#include "framework/DateTime.h"
#include "framework/FolderTable.h"
#include "framework/ImportFailure.h"
#include "framework/ImportFrame.h"
#include "framework/ImporterRegistry.h"
#include "framework/InputDecoding.h"
#include "framework/Text.h"
#include "framework/ValueHelpers.h"
#include "xmldom/XmlParser.h"

#include <re2/re2.h>

#include <cctype>
#include <unordered_map>

namespace Ovelin {

namespace {

const ImporterRegistrar registrar(
    "StickyPassword", [] { return std::make_unique<StickyPassword>(); }, &StickyPassword::templates);

const std::map<std::string, std::string, std::less<>>& roleTypes() {
    static const std::map<std::string, std::string, std::less<>> table = {
        {"1", "Title"},
        {"2", "First name"},
        {"3", "Middle name"},
        {"4", "Last name"},
        {"5", "Gender"},
        {"6", "Birth date"},
        {"7", "Place of birth"},
        {"8", "Home phone"},
        {"9", "Mobile phone"},
        {"10", "Fax"},
        {"11", "Website"},
        {"12", "Email"},
        {"13", "Check the Hide email option on forums when available"},
        {"14", "Check the Receive Newsletter option when available"},
        {"15", "Yahoo ID"},
        {"16", "MSN ID"},
        {"17", "AOL Name"},
        {"18", "Skype Name"},
        {"19", "ICQ Number"},
        {"20", "Preferred login"},
        {"21", "Secret question"},
        {"22", "Secret answer"},
        {"23", "Country"},
        {"24", "City"},
        {"25", "State"},
        {"26", "ZIP (Postal code)"},
        {"27", "Address Line 1"},
        {"28", "Address Line 2"},
        {"30", "Time zone"},
        {"31", "Currency"},
        {"32", "Company name"},
        {"33", "Department"},
        {"34", "Job title"},
        {"35", "Work phone"},
        {"36", "Work Website"},
        {"37", "Card type"},
        {"38", "Card number"},
        {"39", "CVC"},
        {"40", "Card expires"},
        {"41", "Valid from"},
        {"42", "Cardholder"},
        {"43", "Issuing bank"},
        {"44", "Customer service phone"},
        {"45", "International service phone"},
        {"46", "PIN code"},
        {"47", "Bank name"},
        {"48", "Account number"},
        {"49", "Account type"},
        {"50", "Routing number"},
        {"51", "Bank branch"},
        {"52", "Bank phone"},
        {"53", "Bank address"},
        {"54", "SWIFT Code"},
        {"55", "Cardholder"},
        {"56", "PIN code"},
        {"59", "VAT number"},
        {"60", "Company ID"},
        {"61", "Bank account"},
    };
    return table;
}

bool isAtext(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool isDotAtom(std::string_view s) {
    if (s.empty() || s.front() == '.' || s.back() == '.') {
        return false;
    }
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '.') {
            if (s[i + 1] == '.') {
                return false;
            }
        } else if (!isAtext(s[i])) {
            return false;
        }
    }
    return true;
}

bool isQuotedString(std::string_view s) {
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') {
        return false;
    }
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
        if (s[i] == '\\') {
            ++i;
            if (i + 1 >= s.size()) {
                return false;
            }
        } else if (s[i] == '"' || s[i] == '\r' || s[i] == '\n') {
            return false;
        }
    }
    return true;
}

bool isAddrSpec(std::string_view s) {
    std::size_t at = s.rfind('@');
    if (at == std::string_view::npos) {
        return false;
    }
    std::string_view local = s.substr(0, at);
    std::string_view domain = s.substr(at + 1);
    bool domainOk = isDotAtom(domain) ||
                    (domain.size() >= 2 && domain.front() == '[' && domain.back() == ']' &&
                     domain.substr(1, domain.size() - 2).find_first_of("[]\\") == std::string_view::npos);
    return (isDotAtom(local) || isQuotedString(local)) && domainOk;
}

bool isDisplayName(std::string_view s) {
    s = Text::trimSpace(s);
    if (s.empty()) {
        return true;
    }
    if (isQuotedString(s)) {
        return true;
    }
    for (char c : s) {
        if (!(isAtext(c) || c == ' ' || c == '\t' || c == '.')) {
            return false;
        }
    }
    return true;
}

std::string hexDecode(std::string_view text, bool& ok) {
    ok = text.size() % 2 == 0;
    std::string out;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    };
    for (std::size_t i = 0; ok && i < text.size(); i += 2) {
        int hi = nibble(text[i]);
        int lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) {
            ok = false;
        } else {
            out += static_cast<char>(hi * 16 + lo);
        }
    }
    return out;
}

// Login field of the fixed login layout: an integer uid, or the description.
JsonValue loginField(std::optional<int> uid, const std::string& value, int sensitive) {
    JsonObject field;
    if (uid) {
        field["uid"] = *uid;
    } else {
        field["label"] = "Description";
    }
    field["value"] = value;
    field["sensitive"] = sensitive;
    return JsonValue(std::move(field));
}

} // namespace

TemplateTable StickyPassword::templates() {
    return {
        {"Identity",
         {"identity.default",
          {{"Initial", "129"},
           {"Title", "129"},
           {"First name", "130"},
           {"Middle name", "131"},
           {"Last name", "132"},
           {"Gender", "133"},
           {"Birth date", "134"},
           {"Work", "135"},
           {"Occupation", "136"},
           {"Company name", "137"},
           {"Department", "138"},
           {"Job title", "139"},
           {"Work phone", "140"},
           {"Street", "143"},
           {"City", "144"},
           {"State", "145"},
           {"Country", "146"},
           {"ZIP (Postal code)", "147"},
           {"Contact", "148"},
           {"Mobile phone", "149"},
           {"Phone cell", "150"},
           {"Home phone", "151"},
           {"Social", "152"},
           {"Twitter", "153"},
           {"Facebook", "154"},
           {"LinkedIn", "155"},
           {"Skype Name", "156"},
           {"Instagram", "157"},
           {"Yahoo ID", "158"},
           {"MSN ID", "159"},
           {"ICQ Number", "160"},
           {"AIM", "161"},
           {"Additional details", "162"},
           {"Website", "163"},
           {"Username", "164"},
           {"Email", "165"},
           {"Secret question", "166"},
           {"Secret answer", "167"},
           {"Signature", "168"},
           {"Social Security Number", "212"},
           {"Organization", "213"}},
          {}}},
        {"CreditCard",
         {"creditcard.default",
          {{"Cardholder", "0"},
           {"Card number", "1"},
           {"CVC", "2"},
           {"PIN code", "3"},
           {"Card expires", "4"},
           {"Issuing bank", "6"},
           {"Issued on", "7"},
           {"Customer service phone", "8"},
           {"Transaction password", "9"},
           {"Credit limit", "10"},
           {"Withdrawal limit", "11"},
           {"Interest rate", "12"},
           {"Website", "14"},
           {"Username", "15"},
           {"Login password", "16"},
           {"Card type", "17"},
           {"Valid from", "18"},
           {"Internet banking", "103"},
           {"Additional details", "104"}},
          {}}},
        {"BankAccount",
         {"finance.bankaccount",
          {{"Cardholder", "0"},
           {"Account type", "1"},
           {"Account number", "2"},
           {"Bank name", "4"},
           {"Routing number", "5"},
           {"Bank branch", "6"},
           {"Branch code", "7"},
           {"SWIFT Code", "8"},
           {"IBAN", "9"},
           {"Debit card number", "11"},
           {"PIN code", "12"},
           {"Expiry date", "13"},
           {"CVV", "14"},
           {"Customer id", "16"},
           {"Website", "17"},
           {"Username", "18"},
           {"Login password", "19"},
           {"Transaction password", "20"},
           {"Helpline", "22"},
           {"T-PIN", "23"},
           {"Bank address", "24"},
           {"Bank phone", "25"},
           {" Card type", "26"},
           {"Withdrawal limit", "27"},
           {"Internet banking", "105"},
           {"Registered phone", "106"},
           {"Branch details", "107"},
           {"Linked card", "108"},
           {"Additional details", "109"},
           {"IFSC code", "169"}},
          {}}},
    };
}

bool StickyPassword::isValidEmail(std::string_view text) {
    std::string_view s = Text::trimSpace(text);
    if (s.empty()) {
        return false;
    }
    if (s.back() == '>') {
        std::size_t open = s.rfind('<');
        if (open == std::string_view::npos) {
            return false;
        }
        return isDisplayName(s.substr(0, open)) && isAddrSpec(s.substr(open + 1, s.size() - open - 2));
    }
    return isAddrSpec(s);
}

std::string StickyPassword::memoText(const std::string& stored) {
    bool ok = false;
    std::string text = hexDecode(stored, ok);
    if (!ok) {
        return stored;
    }
    // Rich-text markup: groups in braces, control words after a backslash.
    static const RE2 markup(R"(({)(.+?)(})|({.*)(\b)|(})|(\\)(.[a-zA-Z0-9\\])*)");
    RE2::GlobalReplace(&text, markup, "");
    std::string cleaned;
    for (char c : text) {
        if (c != '\n' && c != '\0') {
            cleaned += c;
        }
    }
    std::string result(Text::trimSpace(cleaned));
    return result.empty() ? stored : result;
}

std::optional<std::int64_t> StickyPassword::zonedTime(std::string_view text) {
    if (auto seconds = utils::ParseRfc3339(text)) {
        return seconds;
    }
    // The offset may be written without its colon: "+0200".
    if (text.size() >= 5) {
        std::string_view zone = text.substr(text.size() - 5);
        if ((zone[0] == '+' || zone[0] == '-') &&
            zone.find_first_not_of("0123456789", 1) == std::string_view::npos) {
            std::string withColon = std::string(text.substr(0, text.size() - 2)) + ":" +
                                    std::string(text.substr(text.size() - 2));
            return utils::ParseRfc3339(withColon);
        }
    }
    return std::nullopt;
}

std::string StickyPassword::Parse(const std::string& path, const std::string&) {
    folderMap_.clear();
    ImportFrame frame(ImportFrame::Logs::Without);
    return frame.run([&] {
        std::string text = utils::DecodeHtmlXML(path);
        xmldom::ParseResult parsed = xmldom::parseXML(text);
        if (!parsed.document || parsed.document->root == nullptr) {
            throw TextFailure("Invalid file format");
        }
        xmldom::Node& root = *parsed.document->root;
        frame.setFolders(getFolders(root));
        // Items enter the result stage by stage: identities, logins, memos.
        for (const JsonValue& item : identityItems(root)) {
            frame.addItem(item);
        }
        for (const JsonValue& item : loginCards(root)) {
            frame.addItem(item);
        }
        std::vector<JsonValue> memos;
        for (xmldom::Node* memo : root.findByName("SecureMemo")) {
            memos.push_back(secureMemo(*memo));
        }
        for (const JsonValue& item : memos) {
            frame.addItem(item);
        }
    });
}

JsonArray StickyPassword::getFolders(xmldom::Node& root) {
    for (xmldom::Node* group : root.findByName("Group")) {
        folderMap_[group->getAttributeValue("ID")] =
            Folder{group->getAttributeValue("Name"), utils::NewUuid(), group->getAttributeValue("ParentID")};
    }
    JsonArray records;
    for (const auto& [id, folder] : folderMap_) {
        JsonObject record;
        record["title"] = folder.name;
        record["uuid"] = folder.uuid;
        auto parent = folderMap_.find(folder.parentId);
        record["parent_uuid"] = parent == folderMap_.end() ? std::string() : parent->second.uuid;
        records.emplace_back(std::move(record));
    }
    return records;
}

JsonArray StickyPassword::folderOf(const xmldom::Node& element) const {
    auto it = folderMap_.find(element.getAttributeValue("ParentID"));
    return it == folderMap_.end() ? JsonArray{} : JsonArray{JsonValue(it->second.uuid)};
}

std::vector<JsonValue> StickyPassword::identityItems(xmldom::Node& root) {
    std::vector<JsonValue> items;
    for (xmldom::Node* identity : root.findByName("Identity")) {
        if (xmldom::Node* roleValues = identity->findOneByName("RoleValues")) {
            items.push_back(
                card(roleValues->findByName("RoleValue"), identity->getAttributeValue("Name"), "Identity"));
        }
        // An identity without RoleValues costs only its own item; its cards still come.
        for (const char* kind : {"CreditCard", "BankAccount"}) {
            for (xmldom::Node* element : identity->findByName(kind)) {
                items.push_back(
                    card(element->findByName("RoleValue"), element->getAttributeValue("Name"), kind));
            }
        }
    }
    return items;
}

JsonValue StickyPassword::card(const std::vector<xmldom::Node*>& roleValues, const std::string& title,
                               const std::string& categoryKey) const {
    const TemplateRecord& record = TemplateMap.at(categoryKey);
    JsonObject item;
    item["template_type"] = record.templateId;
    item["category"] = utils::CategoryOf(record.templateId);
    item["title"] = title;
    item["note"] = "";
    item["fields"] = fields(roleValues, categoryKey);
    return JsonValue(std::move(item));
}

JsonArray StickyPassword::fields(const std::vector<xmldom::Node*>& roleValues,
                                 const std::string& categoryKey) const {
    const TemplateRecord& record = TemplateMap.at(categoryKey);
    JsonArray result;
    for (xmldom::Node* roleValue : roleValues) {
        auto known = roleTypes().find(roleValue->getAttributeValue("RoleType"));
        std::string label = known == roleTypes().end() ? std::string() : known->second;
        std::string value = roleValue->getAttributeValue("Name");
        std::string type = FieldType(label);
        JsonObject field;
        auto uid = record.fields.find(label);
        if (uid != record.fields.end() && !uid->second.empty() && !utils::UidExists(result, uid->second)) {
            field["uid"] = uid->second;
        } else {
            field["label"] = Text::unicodeTitleCase(label);
            field["sensitive"] = IsSensitive(type);
        }
        if (label.rfind("Check", 0) == 0) {
            if (auto truth = Text::parseTruth(value)) {
                value = *truth ? "true" : "false";
            }
            type = "text";
        } else if (type == "ccExpiry" || type == "date" || type == "ccValidfrom") {
            if (value.size() == 6) {
                value = value.substr(0, 2) + "/" + value.substr(2, 4);
            } else if (value.size() == 8) {
                value = value.substr(6, 2) + "/" + value.substr(4, 2) + "/" + value.substr(0, 4);
            }
        }
        field["value"] = value;
        field["type"] = type;
        if (!value.empty() && !label.empty()) {
            result.emplace_back(std::move(field));
        }
    }
    return result;
}

std::vector<JsonValue> StickyPassword::loginCards(xmldom::Node& root) {
    std::vector<JsonValue> items;
    xmldom::Node* accounts = root.findOneByName("Accounts");
    if (accounts == nullptr) {
        return items;
    }
    // Login definitions by identifier: the first element in document order
    // whose id, or else ID, carries the text. Built once instead of searching
    // the whole document for every login.
    std::unordered_map<std::string, xmldom::Node*> byId;
    std::vector<xmldom::Node*> pending{&root};
    while (!pending.empty()) {
        xmldom::Node* node = pending.back();
        pending.pop_back();
        for (const char* attribute : {"id", "ID"}) {
            std::string value = node->getAttributeValue(attribute);
            if (!value.empty()) {
                byId.emplace(value, node);
            }
        }
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) {
            pending.push_back(*it);
        }
    }
    auto definitionOf = [&](const std::string& id) -> xmldom::Node* {
        if (id.empty()) {
            return root.findByID(id);
        }
        auto it = byId.find(id);
        return it == byId.end() ? nullptr : it->second;
    };
    for (xmldom::Node* account : accounts->findByName("Account")) {
        std::string title = account->getAttributeValue("Name");
        std::string note = Text::replaceAll(account->getAttributeValue("Comments"), "/n", "\n");
        std::string link = account->getAttributeValue("Link");
        std::vector<xmldom::Node*> logins = account->findByName("Login");
        auto common = [&] {
            JsonObject item;
            item["template_type"] = "login.default";
            item["category"] = "login";
            item["title"] = title;
            item["folders"] = folderOf(*account);
            item["note"] = note;
            return item;
        };
        if (logins.empty()) {
            JsonObject item = common();
            JsonObject address;
            address["uid"] = 13;
            address["value"] = link;
            item["fields"] = JsonArray{JsonValue(std::move(address))};
            items.emplace_back(std::move(item));
            continue;
        }
        for (xmldom::Node* login : logins) {
            std::string sourceId = login->getAttributeValue("SourceLoginID");
            xmldom::Node* definition = definitionOf(sourceId);
            if (definition == nullptr) {
                continue; // names no login definition: only this login is left out
            }
            JsonObject item = common();
            if (auto created = zonedTime(definition->getAttributeValue("CreatedDate"))) {
                item["createdAt"] = *created;
            }
            if (auto modified = zonedTime(definition->getAttributeValue("ModifiedDate"))) {
                item["updated_at"] = *modified;
            }
            item["auto_submit"] = account->getAttributeValue("AutoSubmitAfterLoading").empty() ? 0 : 1;
            std::string realLogin = definition->getAttributeValue("RealLogin");
            std::string name = definition->getAttributeValue("Name");
            std::string password = definition->getAttributeValue("Password");
            JsonArray fields;
            const std::string& user = !realLogin.empty() && !name.empty() ? realLogin : name;
            fields.push_back(loginField(isValidEmail(user) ? 12 : 10, user, 0));
            fields.push_back(loginField(11, password, 1));
            fields.push_back(loginField(13, link, 0));
            if (!realLogin.empty() && !name.empty()) {
                fields.push_back(loginField(std::nullopt, name, 0));
            }
            item["fields"] = std::move(fields);
            items.emplace_back(std::move(item));
        }
    }
    return items;
}

JsonValue StickyPassword::secureMemo(xmldom::Node& memo) const {
    JsonObject item;
    item["template_type"] = "note.default";
    item["category"] = "note";
    item["title"] = memo.getAttributeValue("Name");
    item["note"] = memoText(memo.text);
    item["folders"] = folderOf(memo);
    if (auto created = zonedTime(memo.getAttributeValue("CreatedDate"))) {
        item["createdAt"] = *created;
    }
    if (auto modified = zonedTime(memo.getAttributeValue("ModifiedDate"))) {
        item["updated_at"] = *modified;
    }
    return JsonValue(std::move(item));
}

} // namespace Ovelin
