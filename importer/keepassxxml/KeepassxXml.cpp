#include "keepassxxml/KeepassxXml.h"

#include "framework/DateTime.h"
#include "framework/FolderTable.h"
#include "framework/ImportFailure.h"
#include "framework/ImportFrame.h"
#include "framework/ImporterRegistry.h"
#include "framework/InputDecoding.h"
#include "framework/Text.h"
#include "framework/ValueHelpers.h"
#include "xmldom/XmlParser.h"

#include <limits>

namespace Ovelin {

namespace {

const ImporterRegistrar registrar(
    "KeepassxXml", [] { return std::make_unique<KeepassxXml>(); }, &KeepassxXml::templates);

// Seconds between 0001-01-01 and 1970-01-01.
constexpr std::int64_t kYearOneToUnix = 62135596800;

} // namespace

TemplateTable KeepassxXml::templates() {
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
               {"TOTP", "102"}},
              {}}}};
}

std::optional<std::int64_t> KeepassxXml::parseKeePassXCTime(const std::string& text) {
    try {
        std::string bytes = utils::Base64Decode(text);
        if (bytes.size() == 8) {
            std::uint64_t count = 0;
            for (int i = 7; i >= 0; --i) {
                count = (count << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
            }
            auto seconds = static_cast<std::int64_t>(count);
            if (seconds < std::numeric_limits<std::int64_t>::min() + kYearOneToUnix) {
                return std::nullopt;
            }
            return seconds - kYearOneToUnix;
        }
    } catch (const std::exception&) {
        // Not base64: read as text below.
    }
    return utils::ParseRfc3339(text);
}

std::string KeepassxXml::Parse(const std::string& path, const std::string&) {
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
        attachments_ = KeePassXmlReader::readPool(meta, false);

        KeePassXmlReader::convertEntries(frame, KeePassXmlReader::currentEntries(*root), currentTitle_,
                                         [&](xmldom::Node& entry) { return card(entry, frame); });

        JsonArray folderList;
        bool first = true;
        for (xmldom::Node* group : root->findByName("Group")) {
            std::string name = KeePassXmlReader::requiredText(*group, "Name");
            JsonObject folder;
            folder["title"] = name;
            folder["uuid"] = folders_.of(name);
            if (first || group->parent == nullptr) {
                folder["parent_uuid"] = "";
            } else {
                folder["parent_uuid"] = folders_.of(KeePassXmlReader::requiredText(*group->parent, "Name"));
            }
            first = false;
            folderList.emplace_back(std::move(folder));
        }
        frame.setFolders(std::move(folderList));
    });
}

JsonValue KeepassxXml::card(xmldom::Node& entry, ImportFrame& frame) {
    KeePassXmlReader::DetachedHistory history(entry);
    std::string note;
    std::vector<xmldom::Node*> others = KeePassXmlReader::splitStrings(entry, currentTitle_, note);

    JsonObject item;
    item["template_type"] = "login.default";
    item["category"] = "login";
    item["title"] = currentTitle_;
    item["note"] = note;
    item["fields"] = fields(others, frame);

    if (entry.parent == nullptr) {
        throw ImportFailure("entry outside any group");
    }
    item["folders"] = JsonArray{JsonValue(folders_.of(KeePassXmlReader::requiredText(*entry.parent, "Name")))};

    xmldom::Node* times = entry.findOneByName("Times");
    if (times == nullptr) {
        throw ImportFailure("entry without Times");
    }
    for (const auto& [element, key] :
         {std::pair{"CreationTime", "createdAt"}, std::pair{"LastModificationTime", "updated_at"}}) {
        auto seconds = parseKeePassXCTime(KeePassXmlReader::requiredText(*times, element));
        if (!seconds) {
            throw ImportFailure(std::string("unreadable ") + element);
        }
        item[key] = *seconds;
    }
    item["attachments"] = KeePassXmlReader::attachments(entry, attachments_);
    return JsonValue(std::move(item));
}

JsonArray KeepassxXml::fields(const std::vector<xmldom::Node*>& strings, ImportFrame& frame) {
    JsonArray result;
    const TemplateRecord* login = nullptr;
    if (auto it = TemplateMap.find("Login"); it != TemplateMap.end()) {
        login = &it->second;
    }
    for (xmldom::Node* string : strings) {
        std::string key = KeePassXmlReader::requiredText(*string, "Key");
        if (key == "CreationTime" || key == "LastModificationTime") {
            continue;
        }
        frame.currentField = key;
        xmldom::Node* valueNode = string->findOneByName("Value");
        if (valueNode == nullptr) {
            throw ImportFailure("String without Value");
        }
        JsonObject field;
        field["value"] = valueNode->text;
        field["type"] = FieldType(key);
        utils::ApplyUidRule(field, result, login, key, Text::titleCase(key));
        field["sensitive"] = valueNode->getAttributeValue("ProtectInMemory") == "True";
        if (!valueNode->text.empty()) {
            result.emplace_back(std::move(field));
        }
    }
    return result;
}

} // namespace Ovelin
