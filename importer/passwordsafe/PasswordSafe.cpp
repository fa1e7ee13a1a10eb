#include "passwordsafe/PasswordSafe.h"

#include "framework/FolderTable.h"
#include "framework/ImportFailure.h"
#include "framework/ImportFrame.h"
#include "framework/ImporterRegistry.h"
#include "framework/InputDecoding.h"
#include "framework/Text.h"
#include "framework/ValueHelpers.h"
#include "xmldom/XmlParser.h"

#include <cctype>
#include <ctime>
#include <set>

namespace Ovelin {

namespace {

const ImporterRegistrar registrar(
    "PasswordSafe", [] { return std::make_unique<PasswordSafe>(); }, &PasswordSafe::templates);

bool twoDigits(std::string_view s, std::size_t at, int& out) {
    if (at + 2 > s.size() || !std::isdigit(static_cast<unsigned char>(s[at])) ||
        !std::isdigit(static_cast<unsigned char>(s[at + 1]))) {
        return false;
    }
    out = (s[at] - '0') * 10 + (s[at + 1] - '0');
    return true;
}

bool isLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

} // namespace

TemplateTable PasswordSafe::templates() {
    return {{"login",
             {"login.default",
              {{"username", "10"},
               {"password", "11"},
               {"e-mail", "12"},
               {"url", "13"},
               {"Phone", "14"},
               {"Security Question", "15"},
               {"Security Answer", "16"},
               {"Additional details", "101"},
               {"totp", "102"}},
              {}}}};
}

std::optional<std::int64_t> PasswordSafe::localDateTime(std::string_view s) {
    int century, yy, month, day, hour, minute, second;
    if (s.size() < 19 || !twoDigits(s, 0, century) || !twoDigits(s, 2, yy) || s[4] != '-' ||
        !twoDigits(s, 5, month) || s[7] != '-' || !twoDigits(s, 8, day) || s[10] != 'T' ||
        !twoDigits(s, 11, hour) || s[13] != ':' || !twoDigits(s, 14, minute) || s[16] != ':' ||
        !twoDigits(s, 17, second)) {
        return std::nullopt;
    }
    std::size_t pos = 19;
    if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
        std::size_t start = ++pos;
        while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
            ++pos;
        }
        if (pos == start) {
            return std::nullopt;
        }
    }
    if (pos != s.size()) {
        return std::nullopt;
    }
    int year = century * 100 + yy;
    static const int daysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59 ||
        day > daysIn[month - 1] + (month == 2 && isLeap(year) ? 1 : 0)) {
        return std::nullopt;
    }
    // The local zone's rules for that date decide the offset (summer time
    // included), not the offset of the moment the import runs.
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    std::time_t seconds = std::mktime(&tm);
    if (seconds == static_cast<std::time_t>(-1) && !(year == 1969 && month == 12 && day == 31)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(seconds);
}

std::string PasswordSafe::Parse(const std::string& path, const std::string&) {
    folders_.clear();
    tzset();
    ImportFrame frame;
    return frame.run([&] {
        std::string text = utils::DecodeHtmlXML(path);
        xmldom::ParseResult parsed = xmldom::parseXML(text);
        if (!parsed.document || parsed.document->root == nullptr) {
            throw TextFailure("Invalid file format");
        }
        JsonArray folderList;
        std::int64_t number = 0;
        for (xmldom::Node* entry : parsed.document->root->findByName("entry")) {
            xmldom::Node* title = entry->findOneByName("title");
            ItemMeta meta{title ? title->text : std::string("Default Title"), ++number};
            frame.currentField.clear();
            try {
                JsonValue item = card(*entry, frame);
                JsonArray entryFolders = folderList;
                addFolders(*entry, entryFolders);
                frame.addItem(item);
                folderList = std::move(entryFolders);
                frame.addSuccessEntry(meta);
            } catch (const std::exception&) {
                frame.addFailedEntry(meta, frame.currentField);
            }
        }
        frame.setFolders(std::move(folderList));
    });
}

JsonValue PasswordSafe::card(xmldom::Node& entry, ImportFrame& frame) {
    JsonObject item;
    item["template_type"] = "login.default";
    item["category"] = "login";
    xmldom::Node* title = entry.findOneByName("title");
    item["title"] = title ? title->text : std::string("Default Title");
    if (xmldom::Node* created = entry.findOneByName("ctimex")) {
        if (auto seconds = localDateTime(created->text)) {
            item["createdAt"] = *seconds;
        }
    }
    if (xmldom::Node* changed = entry.findOneByName("rmtimex")) {
        if (auto seconds = localDateTime(changed->text)) {
            item["updated_at"] = *seconds;
        }
    }
    if (!item.count("createdAt")) {
        item["createdAt"] = static_cast<std::int64_t>(std::time(nullptr));
    }
    item["fields"] = fields(entry, "login", frame);
    if (xmldom::Node* notes = entry.findOneByName("notes")) {
        item["note"] = notes->text;
    }
    if (xmldom::Node* group = entry.findOneByName("group")) {
        std::vector<std::string> parts = Text::split(group->text, ".");
        item["folders"] = JsonArray{JsonValue(folders_.of(parts.back()))};
    }
    return JsonValue(std::move(item));
}

JsonArray PasswordSafe::fields(xmldom::Node& entry, const std::string& category, ImportFrame& frame) {
    static const struct {
        const char* element;
        const char* label;
    } kFields[] = {{"username", "UserName"},
                   {"password", "Password"},
                   {"url", "URL"},
                   {"email", "E-mail"},
                   {"twofactorkey", "TOTP"}};
    const TemplateRecord* record = nullptr;
    if (auto it = TemplateMap.find(category); it != TemplateMap.end()) {
        record = &it->second;
    }
    JsonArray result;
    for (const auto& spec : kFields) {
        xmldom::Node* element = entry.findOneByName(spec.element);
        if (element == nullptr) {
            continue;
        }
        frame.currentField = spec.label;
        JsonObject field;
        field["value"] = element->text;
        if (record != nullptr) {
            auto uid = record->fields.find(Text::toLower(spec.label));
            if (uid != record->fields.end() && !utils::UidExists(result, uid->second)) {
                field["uid"] = uid->second;
            }
        }
        if (std::string_view(spec.element) == "password") {
            JsonArray history;
            xmldom::Node* pwhistory = entry.findOneByName("pwhistory");
            xmldom::Node* entries = pwhistory ? pwhistory->findOneByName("history_entries") : nullptr;
            for (xmldom::Node* child : entries ? entries->children : std::vector<xmldom::Node*>{}) {
                JsonObject old;
                for (xmldom::Node* part : child->children) {
                    if (part->name == "oldpassword") {
                        old["value"] = part->text;
                    } else if (part->name == "changedx") {
                        if (auto seconds = localDateTime(part->text)) {
                            old["updated_at"] = *seconds;
                        }
                    }
                }
                if (!old.empty()) {
                    history.emplace_back(std::move(old));
                }
            }
            if (!history.empty()) {
                field["history"] = std::move(history);
            }
        }
        result.emplace_back(std::move(field));
    }
    return result;
}

void PasswordSafe::addFolders(xmldom::Node& entry, JsonArray& folderList) {
    std::set<std::string> listed;
    for (const JsonValue& folder : folderList) {
        listed.insert(folder.find("title")->asString());
    }
    for (xmldom::Node* group : entry.findByName("group")) {
        std::vector<std::string> parts = Text::split(group->text, ".");
        for (std::size_t j = 0; j < parts.size(); ++j) {
            std::string uuid = folders_.of(parts[j]);
            std::string parent = j > 0 ? folders_.of(parts[j - 1]) : std::string();
            if (listed.insert(parts[j]).second) {
                JsonObject record;
                record["title"] = parts[j];
                record["uuid"] = uuid;
                record["parent_uuid"] = parent;
                folderList.emplace_back(std::move(record));
            }
        }
    }
}

} // namespace Ovelin
