#include "keepass/KeePass.h"

#include "framework/DateTime.h"
#include "framework/FolderTable.h"
#include "framework/ImportFailure.h"
#include "framework/ImportFrame.h"
#include "framework/ImporterRegistry.h"
#include "framework/InputDecoding.h"
#include "framework/Text.h"
#include "framework/ValueHelpers.h"
#include "xmldom/XmlParser.h"

#include <cctype>

namespace Ovelin {

namespace {

const ImporterRegistrar registrar(
    "KeePass", [] { return std::make_unique<KeePass>(); }, &KeePass::templates);

std::vector<std::string> tagsOf(xmldom::Node& entry) {
    xmldom::Node* tags = entry.findOneByName("Tags");
    if (tags == nullptr) {
        throw ImportFailure("entry without Tags");
    }
    return Text::split(tags->text, ";");
}

// Escapes a URL query component: letters, digits and "-_.~" stay, a blank
// becomes "+", every other byte %XX.
std::string queryEscape(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace

TemplateTable KeePass::templates() {
    return {{"Login",
             {"login.default",
              {{"UserName", "10"},
               {"Password", "11"},
               {"E-mail", "12"},
               {"URL", "13"},
               {"Phone", "14"},
               {"Security Question", "15"},
               {"Security Answer", "16"},
               {"Additional details", "101"},
               {"otp", "102"}},
              {}}}};
}

std::string KeePass::Parse(const std::string& path, const std::string&) {
    attachments_.clear();
    folders_.clear();
    ImportFrame frame;
    return frame.run([&] {
        std::string text = utils::DecodeHtmlXML(path);
        xmldom::ParseResult parsed = xmldom::parseXML(text);
        xmldom::Node* root = parsed.document ? parsed.document->root : nullptr;
        xmldom::Node* meta = root ? root->findOneByName("Meta") : nullptr;
        if (meta == nullptr) {
            throw TextFailure("Invalid file format");
        }
        attachments_ = KeePassXmlReader::readPool(meta, true);

        JsonArray folderList;
        for (xmldom::Node* group : root->findByName("Group")) {
            xmldom::Node* name = group->findOneByName("Name");
            if (name == nullptr) {
                continue;
            }
            JsonObject folder;
            folder["title"] = name->text;
            std::string folderPath = getCompleteFolderPath(group);
            folder["uuid"] = folders_.of(folderPath);
            std::string parentPath = getCompleteFolderPath(group->parent);
            folder["parent_uuid"] = parentPath.empty() ? std::string() : folders_.of(parentPath);
            folder["folder_path"] = folderPath;
            folderList.emplace_back(std::move(folder));
        }
        std::vector<xmldom::Node*> entries = KeePassXmlReader::currentEntries(*root);
        for (xmldom::Node* entry : entries) {
            // An entry without Tags fails on its own when it is converted.
            if (entry->findOneByName("Tags") == nullptr) {
                continue;
            }
            for (const std::string& tag : tagsOf(*entry)) {
                JsonObject folder;
                folder["title"] = tag;
                folder["uuid"] = folders_.of(tag);
                folder["parent_uuid"] = "";
                folder["folder_path"] = tag;
                folderList.emplace_back(std::move(folder));
            }
        }
        frame.setFolders(std::move(folderList));

        KeePassXmlReader::convertEntries(frame, entries, currentTitle_,
                                         [&](xmldom::Node& entry) { return card(entry, frame); });
    });
}

JsonValue KeePass::card(xmldom::Node& entry, ImportFrame& frame) {
    KeePassXmlReader::DetachedHistory history(entry);
    std::string note;
    std::vector<xmldom::Node*> others = KeePassXmlReader::splitStrings(entry, currentTitle_, note);

    JsonObject item;
    item["template_type"] = "login.default";
    item["category"] = "login";
    item["title"] = currentTitle_;
    item["note"] = note;
    item["fields"] = fields(others, history.node(), frame);

    std::string folderPath = getCompleteFolderPath(entry.parent);
    JsonArray folders{JsonValue(folders_.of(folderPath))};
    for (const std::string& tag : tagsOf(entry)) {
        folders.emplace_back(folders_.of(tag));
    }
    item["folders"] = std::move(folders);
    if (Text::contains(folderPath, "Recycle Bin")) {
        item["trashed"] = 1;
    }

    xmldom::Node* created = entry.findOneByName("CreationTime");
    if (created == nullptr) {
        throw ImportFailure("entry without CreationTime");
    }
    if (auto seconds = utils::ParseRfc3339(created->text)) {
        item["createdAt"] = *seconds;
    }
    if (xmldom::Node* modified = entry.findOneByName("LastModificationTime")) {
        if (auto seconds = utils::ParseRfc3339(modified->text)) {
            item["updated_at"] = *seconds;
        }
    }
    item["attachments"] = KeePassXmlReader::attachments(entry, attachments_);
    return JsonValue(std::move(item));
}

JsonArray KeePass::fields(const std::vector<xmldom::Node*>& strings, xmldom::Node& history,
                          ImportFrame& frame) {
    std::vector<xmldom::Node*> versions = history.findByName("Entry");
    std::string algorithm;
    std::string period;
    std::string digits;
    JsonArray result;
    const TemplateRecord* login = nullptr;
    if (auto it = TemplateMap.find("Login"); it != TemplateMap.end()) {
        login = &it->second;
    }
    for (xmldom::Node* string : strings) {
        std::string key(Text::trimSpace(KeePassXmlReader::requiredText(*string, "Key")));
        frame.currentField = key;
        xmldom::Node* valueNode = string->findOneByName("Value");
        if (valueNode == nullptr) {
            throw ImportFailure("String without Value");
        }
        if (key == "TimeOtp-Algorithm") {
            std::size_t dash = valueNode->text.find('-');
            if (dash == std::string::npos) {
                throw ImportFailure("one-time password algorithm without \"-\"");
            }
            algorithm = valueNode->text.substr(dash + 1);
            continue;
        }
        if (key == "TimeOtp-Length") {
            digits = valueNode->text;
            continue;
        }
        if (key == "TimeOtp-Period") {
            period = valueNode->text;
            continue;
        }
        // Keys are kept whole: "E-mail" is the e-mail field, not "mail".
        std::string value;
        if (key.rfind("TimeOtp-Secret", 0) == 0) {
            value = "otpauth://totp?algorithm=" + queryEscape(algorithm) + "&digits=" + queryEscape(digits) +
                    "&period=" + queryEscape(period) + "&secret=" + queryEscape(valueNode->text);
            key = "otp";
        } else {
            value = valueNode->text;
        }

        JsonObject field;
        field["value"] = value;
        if (key == "HmacOtp-Counter") {
            field["type"] = "numeric";
        } else if (Text::contains(key, "Security")) {
            field["type"] = "text";
        } else {
            field["type"] = FieldType(key);
        }
        utils::ApplyUidRule(field, result, login, key, key);
        field["sensitive"] = valueNode->getAttributeValue("ProtectInMemory") == "True";

        JsonArray fieldHistory;
        for (xmldom::Node* version : versions) {
            JsonObject record;
            if (key != "Title" && key != "Notes") {
                for (xmldom::Node* old : version->findByName("String")) {
                    xmldom::Node* oldKey = old->findOneByName("Key");
                    if (oldKey != nullptr && Text::titleCase(oldKey->text) == key) {
                        xmldom::Node* oldValue = old->findOneByName("Value");
                        record["value"] = oldValue ? oldValue->text : std::string();
                        break;
                    }
                }
            }
            xmldom::Node* changed = version->findOneByName("LastModificationTime");
            if (changed == nullptr) {
                throw ImportFailure("history version without LastModificationTime");
            }
            if (auto seconds = utils::ParseRfc3339(changed->text)) {
                record["updated_at"] = *seconds;
            }
            auto found = record.find("value");
            if (found != record.end() && !found->second.asString().empty()) {
                fieldHistory.emplace_back(std::move(record));
            }
        }
        if (!fieldHistory.empty()) {
            field["history"] = std::move(fieldHistory);
        }
        if (!value.empty()) {
            result.emplace_back(std::move(field));
        }
    }
    return result;
}

std::string KeePass::getCompleteFolderPath(xmldom::Node* node) const {
    if (node == nullptr) {
        return std::string();
    }
    xmldom::Node* name = node->findOneByNameNonDirect("Name");
    if (name == nullptr) {
        return std::string();
    }
    std::string path = name->text;
    for (xmldom::Node* parent = node->parent; parent != nullptr; parent = parent->parent) {
        xmldom::Node* parentName = parent->findOneByNameNonDirect("Name");
        if (parentName == nullptr) {
            break;
        }
        path = parentName->text + "/" + path;
    }
    if (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

} // namespace Ovelin
