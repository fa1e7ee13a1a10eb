#include "safeincloud/SafeInCloud.h"

#include "framework/FolderTable.h"
#include "framework/ImportFailure.h"
#include "framework/ImportFrame.h"
#include "framework/ImporterRegistry.h"
#include "framework/InputDecoding.h"
#include "framework/Text.h"
#include "framework/Utf8.h"
#include "framework/ValueHelpers.h"
#include "xmldom/XmlParser.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <optional>

namespace Ovelin {

namespace {

const ImporterRegistrar registrar(
    "SafeInCloud", [] { return std::make_unique<SafeInCloud>(); }, &SafeInCloud::templates);

// Milliseconds since 1970 as seconds; text that is no integer reads as 0.
std::int64_t secondsOfStamp(std::string_view text) {
    return Text::parseInt64(text).value_or(0) / 1000;
}

// The history attribute is escaped twice in the export: once for XML, once
// more as HTML. This undoes the second one (the entities that occur in JSON
// text, and numeric references).
std::string htmlUnescape(std::string_view text) {
    static const std::pair<std::string_view, std::string_view> named[] = {
        {"&quot;", "\""}, {"&amp;", "&"},  {"&lt;", "<"},
        {"&gt;", ">"},    {"&apos;", "'"}, {"&nbsp;", "\u00a0"}};
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        bool done = false;
        for (const auto& [entity, replacement] : named) {
            if (text.compare(i, entity.size(), entity) == 0) {
                out += replacement;
                i += entity.size();
                done = true;
                break;
            }
        }
        if (!done && i + 2 < text.size() && text[i + 1] == '#') {
            std::size_t j = i + 2;
            bool hex = j < text.size() && (text[j] == 'x' || text[j] == 'X');
            if (hex) {
                ++j;
            }
            std::size_t start = j;
            std::uint32_t code = 0;
            while (j < text.size() && j - start < 8 && std::isxdigit(static_cast<unsigned char>(text[j])) &&
                   (hex || std::isdigit(static_cast<unsigned char>(text[j])))) {
                code = code * (hex ? 16 : 10) +
                       static_cast<std::uint32_t>(std::isdigit(static_cast<unsigned char>(text[j]))
                                                      ? text[j] - '0'
                                                      : std::tolower(static_cast<unsigned char>(text[j])) -
                                                            'a' + 10);
                ++j;
            }
            if (j > start) {
                // A reference to NUL gives U+FFFD, as an invalid one does.
                Utf8::append(code == 0 ? Utf8::kReplacement : code, out);
                i = j < text.size() && text[j] == ';' ? j + 1 : j;
                done = true;
            }
        }
        if (!done) {
            out += text[i++];
        }
    }
    return out;
}

// Standard base64 read leniently: line breaks are skipped and decoding stops
// at the first other character that is no base64 digit.
std::string lenientBase64(std::string_view text) {
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z') {
            v = c - 'A';
        } else if (c >= 'a' && c <= 'z') {
            v = c - 'a' + 26;
        } else if (c >= '0' && c <= '9') {
            v = c - '0' + 52;
        } else if (c == '+') {
            v = 62;
        } else if (c == '/') {
            v = 63;
        } else if (c == '\n' || c == '\r') {
            continue;
        } else {
            break;
        }
        buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

} // namespace

TemplateTable SafeInCloud::templates() {
    auto entry = [](std::string id, std::map<std::string, std::string, std::less<>> fields) {
        return std::pair<const std::string, TemplateRecord>(id, TemplateRecord{id, std::move(fields), {}});
    };
    return {
        entry("login.default",
              {{"Login", "10"}, {"Password", "11"}, {"Website", "13"}, {"One-time password (2FA)", "102"}}),
        entry("password.default", {{"Login", "0"}, {"Password", "1"}}),
        entry("creditcard.default", {{"Number", "1"},
                                     {"Owner", "0"},
                                     {"Expires", "4"},
                                     {"CVV", "2"},
                                     {"PIN", "3"},
                                     {"Blocking", "8"},
                                     {"Password", "16"},
                                     {"Login", "15"}}),
        entry("finance.bankaccount", {{"Bank", "4"},
                                      {"Holder", "0"},
                                      {"Account", "2"},
                                      {"TYPE", "1"},
                                      {"Type", "1"},
                                      {"SWIFT", "8"},
                                      {"IBAN", "9"},
                                      {"PIN", "12"},
                                      {"Phone", "25"},
                                      {"Login", "18"},
                                      {"Password", "19"},
                                      {"Website", "17"}}),
        entry("finance.insurance", {{"Number", "2"}, {"Expires", "8"}, {"Phone", "18"}}),
        entry("computer.emailaccount", {{"Email", "0"}, {"Password", "2"}, {"Website", "8"}}),
        entry("computer.wifi",
              {{"Network", "2"}, {"IP address", "12"}, {"Admin password", "4"}, {"Wi-Fi password", "5"}}),
        entry("computer.internetprovider",
              {{"Login", "0"}, {"Password", "1"}, {"DNS", "7"}, {"DNS 2", "8"}, {"Website", "18"}}),
        entry("travel.passport", {{"Number", "2"},
                                  {"Name", "0"},
                                  {"Birthday", "5"},
                                  {"Issued", "7"},
                                  {"Expires", "8"},
                                  {"Login", "189"},
                                  {"Password", "190"}}),
        entry("license.driving",
              {{"Number", "1"}, {"Name", "0"}, {"Birthday", "9"}, {"Class", "2"}, {"Expires", "5"}}),
        entry("license.software", {{"Email", "180"}, {"Password", "20"}, {"Key", "1"}, {"Website", "9"}}),
        entry("misc.socialsecurityno", {{"Number", "1"}, {"Name", "0"}}),
        entry("misc.combilock", {{"Code", "1"}}),
        entry("misc.other", {}),
    };
}

std::string SafeInCloud::Parse(const std::string& path, const std::string&) {
    folders_.clear();
    ImportFrame frame;
    return frame.run([&] {
        std::string text = utils::DecodeHtmlXML(path);
        xmldom::ParseResult parsed = xmldom::parseXML(text);
        if (!parsed.document) {
            throw ImportFailure(parsed.error);
        }
        xmldom::Node* root = parsed.document->root;
        if (root == nullptr) {
            throw ImportFailure("the document holds no element");
        }
        for (xmldom::Node* label : root->findByName("label")) {
            folders_[label->getAttributeValue("id")] =
                Folder{utils::NewUuid(), label->getAttributeValue("name")};
        }
        std::int64_t number = 0;
        for (xmldom::Node* card : root->findByName("card")) {
            auto id = Text::parseInt64(card->getAttributeValue("id"));
            if (id && *id >= 100 && *id <= 114 && !isValidItem(*card)) {
                continue; // an unused sample card
            }
            frame.item({card->getAttributeValue("title"), ++number},
                       [&] { return this->card(*card, frame); });
        }
        JsonArray folderList;
        for (const auto& [id, folder] : folders_) {
            JsonObject record;
            record["title"] = folder.title;
            record["uuid"] = folder.uuid;
            record["parent_uuid"] = "";
            folderList.emplace_back(std::move(record));
        }
        frame.setFolders(std::move(folderList));
    });
}

bool SafeInCloud::isValidItem(xmldom::Node& card) {
    for (xmldom::Node* field : card.findByName("field")) {
        if (!field->text.empty()) {
            return true;
        }
    }
    return card.findOneByName("image") != nullptr || card.findOneByName("file") != nullptr;
}

std::pair<std::string, std::string> SafeInCloud::detectTemplate(const std::vector<std::string>& names) const {
    if (names.empty()) {
        return {"note.default", "note"};
    }
    std::string joined;
    for (const std::string& name : names) {
        joined += Text::toLower(name);
    }
    const std::pair<const std::string, TemplateRecord>* best = nullptr;
    std::size_t bestScore = 0;
    for (const auto& entry : TemplateMap) {
        std::size_t score = 0;
        for (const auto& [name, uid] : entry.second.fields) {
            if (Text::contains(joined, Text::toLower(name))) {
                ++score;
            }
        }
        if (score == 0) {
            continue;
        }
        if (best == nullptr || score > bestScore ||
            (score == bestScore && entry.second.fields.size() < best->second.fields.size())) {
            best = &entry;
            bestScore = score;
        }
    }
    if (best != nullptr && 2 * bestScore >= best->second.fields.size()) {
        const std::string& id = best->second.templateId;
        return {id, utils::CategoryOf(id)};
    }
    return {"misc.other", "misc"};
}

JsonValue SafeInCloud::card(xmldom::Node& card, ImportFrame& frame) {
    std::vector<std::string> names;
    for (xmldom::Node* field : card.findByName("field")) {
        names.push_back(field->getAttributeValue("name"));
    }
    auto [templateId, category] = detectTemplate(names);

    JsonObject item;
    item["template_type"] = templateId;
    item["category"] = category;
    item["title"] = card.getAttributeValue("title");
    if (std::string first = card.getAttributeValue("first_stamp"); !first.empty()) {
        item["createdAt"] = secondsOfStamp(first);
    }
    if (std::string last = card.getAttributeValue("time_stamp"); !last.empty()) {
        item["updated_at"] = secondsOfStamp(last);
    }
    xmldom::Node* notes = card.findOneByName("notes");
    item["note"] = notes ? notes->text : std::string();
    if (std::string star = card.getAttributeValue("star"); !star.empty()) {
        if (auto favorite = Text::parseTruth(star)) {
            item["favorite"] = *favorite;
        }
    }
    item["archived"] = Text::parseTruth(card.getAttributeValue("archived")).value_or(false);
    item["trashed"] = Text::parseTruth(card.getAttributeValue("deleted")).value_or(false);
    item["fields"] = fields(card, templateId, category, frame);
    item["attachments"] = attachments(card);
    JsonArray folders;
    for (xmldom::Node* labelId : card.findByName("label_id")) {
        auto it = folders_.find(labelId->text);
        folders.emplace_back(it == folders_.end() ? std::string() : it->second.uuid);
    }
    item["folders"] = std::move(folders);
    return JsonValue(std::move(item));
}

std::string SafeInCloud::typeOfField(const xmldom::Node& field, const std::string& category) const {
    if (category == "creditcard") {
        std::string autofill = field.getAttributeValue("autofill");
        if (autofill == "cc-csc") {
            return "ccCvc";
        }
        if (autofill == "cc-exp") {
            return "ccExpiry";
        }
        if (autofill == "cc-name") {
            return "ccName";
        }
        if (autofill == "cc-number") {
            return "ccNumber";
        }
    } else if (category == "finance") {
        std::string name = field.getAttributeValue("name");
        if (name == "Bank") {
            return "ccBankname";
        }
        if (name == "Holder") {
            return "ccName";
        }
    }
    const xmldom::Attribute* type = field.getAttribute("type");
    return type ? FieldType(type->value) : std::string("text");
}

JsonArray SafeInCloud::fields(xmldom::Node& card, const std::string& templateId, const std::string& category,
                              ImportFrame& frame) {
    const TemplateRecord* record = nullptr;
    if (auto it = TemplateMap.find(templateId); it != TemplateMap.end()) {
        record = &it->second;
    }
    JsonArray result;
    for (xmldom::Node* element : card.findByName("field")) {
        std::string name = element->getAttributeValue("name");
        frame.currentField = name;
        JsonObject field;
        field["value"] = element->text;
        std::string type = typeOfField(*element, category);
        field["type"] = type;
        field["sensitive"] = IsSensitive(type) || element->getAttributeValue("type") == "secret";
        field["history"] = history(*element);
        utils::ApplyUidRule(field, result, record, name, Text::titleCase(name));
        result.emplace_back(std::move(field));
    }
    return result;
}

JsonArray SafeInCloud::history(const xmldom::Node& field) {
    JsonArray records;
    std::string attribute = field.getAttributeValue("history");
    if (attribute.empty()) {
        return records;
    }
    nlohmann::json parsed = nlohmann::json::parse(htmlUnescape(attribute), nullptr, false);
    if (!parsed.is_object()) {
        return records;
    }
    for (const auto& [name, value] : parsed.items()) {
        if (value.is_string() && value.get_ref<const std::string&>().empty()) {
            continue;
        }
        auto stamp = Text::parseInt64(name);
        if (!stamp) {
            continue;
        }
        if (!value.is_string()) {
            throw ImportFailure("history value is not text");
        }
        JsonObject record;
        record["value"] = value.get<std::string>();
        record["updated_at"] = *stamp / 1000;
        records.emplace_back(std::move(record));
    }
    return records;
}

JsonArray SafeInCloud::attachments(xmldom::Node& card) {
    JsonArray list;
    std::vector<xmldom::Node*> files = card.findByName("image");
    for (xmldom::Node* file : card.findByName("file")) {
        files.push_back(file);
    }
    for (xmldom::Node* file : files) {
        JsonObject attachment;
        std::string name = file->getAttributeValue("name");
        attachment["name"] = name.empty() ? std::string("image.jpg") : name;
        attachment["data"] = file->text;
        attachment["kind"] = utils::GetMimeTypeForAttachment(lenientBase64(file->text));
        attachment["format"] = "base64";
        attachment["compressed"] = false;
        list.emplace_back(std::move(attachment));
    }
    return list;
}

} // namespace Ovelin
