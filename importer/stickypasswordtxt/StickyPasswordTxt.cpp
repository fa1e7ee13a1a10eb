#include "stickypasswordtxt/StickyPasswordTxt.h"

#include "framework/ImportFailure.h"
#include "framework/ImportFrame.h"
#include "framework/ImporterRegistry.h"
#include "framework/InputDecoding.h"
#include "framework/Text.h"
#include "framework/ValueHelpers.h"

namespace Ovelin {

namespace {

const ImporterRegistrar registrar(
    "StickyPasswordTxt", [] { return std::make_unique<StickyPasswordTxt>(); }, &StickyPasswordTxt::templates);

struct Header {
    const char* line;
    const char* key;
};
// The credit-card and bank-account headers end in one blank.
constexpr Header kHeaders[] = {{"My Web Accounts", "Login"},     {"My Application Accounts", "Login"},
                               {"My Bookmarks", "Login"},        {"My Secure Memos", "Note"},
                               {"My Identities", "Identity"},    {"Credit Cards ", "CreditCard"},
                               {"Bank accounts ", "BankAccount"}};
// Lines that open a record. Bookmarks are cut one per record too, so that each
// becomes its own item.
constexpr Header kOpeners[] = {{"Account name:", "Login"},
                               {"Identity name:", "Identity"},
                               {"Secure memo name:", "Note"},
                               {"Bookmark name:", "Login"}};

bool isBlank(const std::string& s) {
    return Text::trimSpace(s).empty();
}

bool hasColon(std::string_view s) {
    return s.find(':') != std::string_view::npos;
}

void setLabel(StickyPasswordTxt::LabelMap& map, std::string label, std::string value) {
    for (auto& entry : map) {
        if (entry.first == label) {
            entry.second = std::move(value);
            return;
        }
    }
    map.emplace_back(std::move(label), std::move(value));
}

bool hasLabel(const StickyPasswordTxt::LabelMap& map, const std::string& label) {
    for (const auto& entry : map) {
        if (entry.first == label) {
            return true;
        }
    }
    return false;
}

// Takes the value of a label out of the map.
std::optional<std::string> takeLabel(StickyPasswordTxt::LabelMap& map, const std::string& label) {
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it->first == label) {
            std::string value = std::move(it->second);
            map.erase(it);
            return value;
        }
    }
    return std::nullopt;
}

std::pair<std::string, std::string> cutLabel(std::string_view line) {
    std::size_t colon = line.find(':');
    return {std::string(Text::trimSpace(line.substr(0, colon))),
            std::string(Text::trimSpace(line.substr(colon + 1)))};
}

// Label lines of a record: lines without ":" carry no label; a line that
// begins with ":" is numbered Field0, Field1, ...
StickyPasswordTxt::LabelMap labelLines(const std::vector<std::string>& lines) {
    StickyPasswordTxt::LabelMap map;
    int unnamed = 0;
    for (const std::string& raw : lines) {
        std::string_view line = Text::trimSpace(raw);
        if (!hasColon(line)) {
            continue;
        }
        auto [label, value] = cutLabel(line);
        if (line.front() == ':') {
            label = "Field" + std::to_string(unnamed++);
        }
        setLabel(map, std::move(label), std::move(value));
    }
    return map;
}

// The text after the first ":" of the record's name line.
std::string nameAfterColon(std::string_view line) {
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        throw ImportFailure("name line without \":\"");
    }
    return std::string(Text::trimSpace(line.substr(colon + 1)));
}

} // namespace

TemplateTable StickyPasswordTxt::templates() {
    return {
        {"Login",
         {"login.default",
          {{"Login", "10"}, {"Password", "11"}, {"E-mail", "12"}, {"Link", "13"}, {"TOTP", "102"}},
          {}}},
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
           {"Job Title", "139"},
           {"Job title", "139"},
           {"Work phone", "140"},
           {"Street", "143"},
           {"City", "144"},
           {"State", "145"},
           {"Country", "146"},
           {"Place of birth", "146"},
           {"ZIP or postal code", "147"},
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
           {"E-mail", "165"},
           {"Email", "165"},
           {"Security question", "166"},
           {"Security answer", "167"},
           {"Signature", "168"},
           {"Social Security Number", "212"},
           {"Organization", "213"}},
          {}}},
        {"CreditCard",
         {"creditcard.default",
          {{"Card holder name", "0"},
           {"Card user name", "0"},
           {"Card number", "1"},
           {"Security code (CVC/CVV)", "2"},
           {"Validation code", "2"},
           {"PIN code", "3"},
           {"Card expires", "4"},
           {"Expiration date", "4"},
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
          {{"Account owner", "0"},
           {"Account type", "1"},
           {"Account number", "2"},
           {"Bank name", "4"},
           {"Routing number", "5"},
           {"Bank branch", "6"},
           {"Branch code", "7"},
           {"SWIFT", "8"},
           {"SWIFT Code", "8"},
           {"IBAN", "9"},
           {"Debit card number", "11"},
           {"Bank PIN code", "12"},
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

std::string StickyPasswordTxt::Parse(const std::string& path, const std::string&) {
    ImportFrame frame(ImportFrame::Logs::Without);
    frame.setWriteFolders(false);
    return frame.run([&] {
        std::string text = utils::DecodeHtmlXML(path);
        std::string record;
        std::string current;
        std::string pending;
        auto emit = [&](const std::string& key) {
            if (isBlank(record)) {
                return;
            }
            try {
                for (const JsonValue& item : card(record, key)) {
                    frame.addItem(item);
                }
            } catch (const std::exception&) {
                // One record that does not read costs only its own items.
            }
        };
        for (std::string line : Text::split(text, "\n")) {
            line = std::string(Text::trim(line, "\r"));
            const Header* header = nullptr;
            for (const Header& h : kHeaders) {
                if (line == h.line) {
                    header = &h;
                }
            }
            if (header != nullptr) {
                pending = header->key;
                emit(current);
                record.clear();
                current = pending;
                continue;
            }
            const Header* opener = nullptr;
            for (const Header& o : kOpeners) {
                if (line.rfind(o.line, 0) == 0) {
                    opener = &o;
                }
            }
            if (opener != nullptr) {
                pending = opener->key;
                if (!isBlank(record)) {
                    emit(current);
                    current = pending;
                }
                record = line;
                continue;
            }
            if (line.empty()) {
                continue;
            }
            if ((current == "CreditCard" || current == "BankAccount") && !hasColon(line)) {
                emit(current);
                record = line;
                continue;
            }
            record += "\n" + line;
        }
        emit(pending);
    });
}

std::string StickyPasswordTxt::checkCardType(const std::string& record) const {
    std::string best;
    std::size_t bestCount = 0;
    for (const auto& [key, entry] : TemplateMap) {
        std::size_t count = 0;
        for (const auto& [label, uid] : entry.fields) {
            if (Text::contains(record, label)) {
                ++count;
            }
        }
        if (count > bestCount) {
            best = key;
            bestCount = count;
        }
    }
    return bestCount > 0 ? best : std::string("Note");
}

std::vector<JsonValue> StickyPasswordTxt::card(std::string record, std::string key) const {
    record.erase(0, record.find_first_not_of("\r\n") == std::string::npos ? record.size()
                                                                          : record.find_first_not_of("\r\n"));
    if (key.empty()) {
        key = checkCardType(record);
    }
    if (key == "Login") {
        if (Text::contains(record, "\nLogins:")) {
            return multiLogin(record);
        }
        return {loginCards(labelLines(Text::split(record, "\n")))};
    }
    if (key == "Note") {
        return {secureMemo(record)};
    }
    return {parseIdentity(record, key)};
}

std::vector<JsonValue> StickyPasswordTxt::multiLogin(const std::string& record) const {
    // A value that runs over several lines is joined into one entry.
    std::vector<std::string> lines = Text::split(record, "\n");
    std::vector<std::string> entries;
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string next = i + 1 < lines.size() ? lines[i + 1] : std::string();
        if (!hasColon(next) || !hasColon(lines[i])) {
            joined += " " + lines[i];
            continue;
        }
        if (!joined.empty()) {
            entries.push_back(joined);
            joined.clear();
        }
        entries.push_back(lines[i]);
    }
    if (!joined.empty()) {
        entries.push_back(joined);
    }
    if (entries.size() < 2 || !hasColon(entries[0]) || !hasColon(entries[1])) {
        throw ImportFailure("account with logins lacks its name and address");
    }
    LabelMap base;
    for (std::size_t i = 0; i < 2; ++i) {
        auto [label, value] = cutLabel(entries[i]);
        setLabel(base, std::move(label), std::move(value));
    }
    // From the fourth entry on, each login's lines form one block; a label the
    // block already holds opens the next block. A block always takes its
    // first entry, so a label repeating a base label cannot stall the walk.
    std::vector<JsonValue> items;
    LabelMap block = base;
    std::size_t taken = 0;
    for (std::size_t i = 3; i < entries.size(); ++i) {
        auto [label, value] = cutLabel(entries[i]);
        if (taken > 0 && hasLabel(block, label)) {
            items.push_back(loginCards(block));
            block = base;
            taken = 0;
        }
        setLabel(block, std::move(label), std::move(value));
        ++taken;
    }
    if (taken > 0) {
        items.push_back(loginCards(block));
    }
    return items;
}

JsonValue StickyPasswordTxt::loginCards(LabelMap labels) const {
    JsonObject item;
    item["template_type"] = "login.default";
    item["category"] = "login";
    std::optional<std::string> title = takeLabel(labels, "Account name");
    if (!title) {
        title = takeLabel(labels, "Bookmark name");
    }
    item["title"] = title.value_or("");
    if (auto note = takeLabel(labels, "Comments")) {
        item["note"] = *note;
    }
    item["fields"] = fields(labels, "Login");
    return JsonValue(std::move(item));
}

JsonValue StickyPasswordTxt::secureMemo(const std::string& record) const {
    std::size_t cut = record.find('\n');
    std::string_view first = std::string_view(record).substr(0, cut);
    JsonObject item;
    item["template_type"] = "note.default";
    item["category"] = "note";
    if (cut == std::string::npos) {
        // A memo of its name line only: a note with an empty text.
        item["title"] = hasColon(first) ? nameAfterColon(first) : std::string(Text::trimSpace(first));
        item["note"] = "";
    } else {
        item["title"] = nameAfterColon(first);
        item["note"] = std::string(Text::trimSpace(std::string_view(record).substr(cut + 1)));
    }
    return JsonValue(std::move(item));
}

JsonValue StickyPasswordTxt::parseIdentity(const std::string& record, const std::string& key) const {
    std::vector<std::string> lines = Text::split(record, "\n");
    JsonObject item;
    if (key == "Identity") {
        item["template_type"] = "identity.default";
        item["category"] = "identity";
        item["title"] = nameAfterColon(lines[0]);
    } else {
        const TemplateRecord& entry = TemplateMap.at(key);
        item["template_type"] = entry.templateId;
        item["category"] = utils::CategoryOf(entry.templateId);
        item["title"] = std::string(Text::trimSpace(lines[0]));
    }
    lines.erase(lines.begin());
    item["fields"] = fields(labelLines(lines), key);
    return JsonValue(std::move(item));
}

JsonArray StickyPasswordTxt::fields(const LabelMap& labels, const std::string& key) const {
    const TemplateRecord* record = nullptr;
    if (auto it = TemplateMap.find(key); it != TemplateMap.end()) {
        record = &it->second;
    }
    JsonArray result;
    for (const auto& [label, value] : labels) {
        if (value.empty()) {
            continue;
        }
        std::string type;
        if (label == "Security code (CVC/CVV)" || label == "Validation code") {
            type = "ccCvc";
        } else if (Text::contains(label, "Security") || label.rfind("Check the", 0) == 0) {
            type = "text";
        } else {
            type = FieldType(label);
        }
        JsonObject field;
        field["value"] = value;
        field["type"] = type;
        utils::ApplyUidRule(field, result, record, label, Text::titleCase(label));
        field["sensitive"] = label == "Security answer" || IsSensitive(type);
        result.emplace_back(std::move(field));
    }
    return result;
}

} // namespace Ovelin
