#include "roboform/RoboForm.h"

#include "framework/ImportFailure.h"
#include "framework/ImporterRegistry.h"
#include "framework/InputDecoding.h"
#include "framework/JsonWriter.h"
#include "framework/Text.h"
#include "framework/Utf8.h"
#include "framework/ValueHelpers.h"
#include "roboform/RoboFormTables.h"
#include "soup/Root.h"

#include <cctype>
#include <iostream>

namespace Ovelin {

namespace {

const ImporterRegistrar registrar(
    "RoboForm", [] { return std::make_unique<RoboForm>(); }, &RoboForm::templates);

// A post-code row whose value does not hold post code and city apart.
class PostCodeFailure : public ImportFailure {
public:
    PostCodeFailure() : ImportFailure("post code row without a no-break space between post code and city") {}
};

const char* const kNoBreakSpace = "\xC2\xA0";

// A page saved in a single-byte code page holds its no-break spaces as the lone byte 0xA0, which
// the HTML parser would turn into U+FFFD; they become the character itself, so that post code and
// city still come apart. Every other byte stays as it is.
std::string withNoBreakSpaces(std::string text) {
    if (Utf8::isValid(text)) {
        return text;
    }
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size();) {
        Utf8::Rune rune = Utf8::decode(text, i);
        if (rune.cp == Utf8::kInvalid && static_cast<unsigned char>(text[i]) == 0xA0) {
            out += kNoBreakSpace;
        } else {
            out.append(text, i, rune.size);
        }
        i += rune.size;
    }
    return out;
}

std::string removeCaseInsensitive(const std::string& text, std::string_view needle) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        bool match = i + needle.size() <= text.size();
        for (std::size_t j = 0; match && j < needle.size(); ++j) {
            match = std::tolower(static_cast<unsigned char>(text[i + j])) == needle[j];
        }
        if (match) {
            i += needle.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Raises the error of a failed search as a failure of the run.
const soup::Root& required(const soup::Root& handle) {
    if (handle.error) {
        throw ImportFailure(*handle.error);
    }
    return handle;
}

std::vector<std::string> splitCaption(const std::string& caption) {
    return Text::split(caption, "\\");
}

// The folder of an item whose caption splits into parts: the one the part before the title names,
// none when the caption is the title alone or names no known folder.
JsonArray captionFolder(const std::vector<std::string>& parts, const FolderTable& folders) {
    JsonArray itemFolders;
    if (parts.size() > 1) {
        if (const FolderTable::Entry* folder = folders.find(parts[parts.size() - 2])) {
            itemFolders.emplace_back(folder->uuid);
        }
    }
    return itemFolders;
}

} // namespace

TemplateTable RoboForm::templates() {
    return RoboFormTables::templateMap();
}

std::string RoboForm::Parse(const std::string& path, const std::string& cardType) {
    folders_.clear();
    macItems_.clear();
    cardType_.clear();
    try {
        if (cardType.empty()) {
            throw TextFailure("Use: -ty login/note/identity");
        }
        ty_ = cardType;
        std::string text = withNoBreakSpaces(utils::DecodeHtmlXML(path));
        text = Text::replaceAll(text, "<br>", "\n");
        text = Text::replaceAll(text, "&shy;", "");
        text = removeCaseInsensitive(text, "<wbr>");

        soup::Root page = soup::htmlParse(text);
        if (page.error) {
            throw ImportFailure(*page.error);
        }
        soup::Root title = page.find("title");
        if (title.error) {
            throw TextFailure("Invalid file format");
        }
        std::string titleText = title.text();
        JsonArray items;
        if (titleText.empty()) {
            for (const soup::Root& table : page.findAll("table")) {
                macItems_.push_back(cardMac(table));
            }
            items = std::move(macItems_);
        } else {
            if (Language != "de") {
                Language = "en";
            }
            int chosen = -1;
            for (const std::string& code : {Language, std::string("en")}) {
                const RoboFormTables::Language& lang = RoboFormTables::language(code);
                const std::string* titles[] = {&lang.identitiesTitle, &lang.loginsTitle,
                                               &lang.safenotesTitle};
                for (int i = 0; i < 3 && chosen < 0; ++i) {
                    if (titleText == *titles[i]) {
                        chosen = i;
                    }
                }
            }
            switch (chosen) {
            case 0:
                items = parseIdentityofWin(page);
                break;
            case 1:
                items = parseLoginsWin(page);
                break;
            case 2:
                items = parseSecureNoteWin(page);
                break;
            default:
                throw TextFailure("Invalid file format");
            }
        }
        JsonObject doc;
        doc["error"] = false;
        doc["folders"] = std::move(folders_);
        doc["items"] = std::move(items);
        return JsonWriter::write(JsonValue(std::move(doc)));
    } catch (const std::exception& e) {
        JsonObject doc;
        doc["error"] = true;
        doc["message"] = failureMessage(e);
        doc["details"] = failureDetails(e);
        doc["folders"] = std::move(folders_);
        doc["items"] = std::move(macItems_);
        std::cout << JsonWriter::write(JsonValue(std::move(doc))) << '\n' << std::flush;
        return std::string();
    }
}

FolderTable RoboForm::itemsFolder(const std::vector<std::vector<std::string>>& paths) {
    FolderTable table = GenerateFoldersMap(paths);
    for (JsonValue& record : table.toRecords()) {
        folders_.push_back(std::move(record));
    }
    return table;
}

FolderTable RoboForm::captionFolders(const soup::Root& page, const std::string& tag) {
    std::vector<std::vector<std::string>> paths;
    for (const soup::Root& caption : page.findAll(tag, {"class", "caption"})) {
        std::vector<std::string> parts = splitCaption(caption.text());
        if (parts.size() > 1) {
            parts.pop_back();
            paths.push_back(std::move(parts));
        }
    }
    return itemsFolder(paths);
}

JsonArray RoboForm::fields(const soup::Root& card, const std::string& layout) {
    std::vector<soup::Root> rows;
    if (layout == "win") {
        rows = card.findAllStrict("tr", {"align", "", "width", "100%"});
    } else if (layout == "mac") {
        rows = card.findAllStrict("tr", {"align", ""});
    }
    const TemplateRecord* record = nullptr;
    if (!cardType_.empty()) {
        if (auto it = TemplateMap.find(cardType_); it != TemplateMap.end()) {
            record = &it->second;
        }
    }
    JsonArray result;
    for (const soup::Root& row : rows) {
        soup::Root labelCell;
        soup::Root valueCell;
        if (layout == "mac") {
            labelCell = row.findStrict("td", {"class", "field"});
            valueCell = row.findStrict("td", {"class", "wordbreakfield"});
            if (labelCell.error || valueCell.error) {
                continue;
            }
        } else {
            std::vector<soup::Root> cells = row.findAllStrict("td", {"class", "field"});
            if (cells.size() < 2) {
                continue;
            }
            labelCell = cells[0];
            valueCell = cells[1];
            if (Text::contains(labelCell.text(), "PostCode")) {
                // Post code and city are held apart by a no-break space: the
                // character, not a byte of it ("à" ends in the same byte 0xA0).
                std::vector<std::string> parts = Text::split(valueCell.text(), kNoBreakSpace);
                if (parts.size() < 2) {
                    throw PostCodeFailure();
                }
                for (const auto& [value, uid] : {std::pair{parts[0], "6"}, std::pair{parts[1], "4"}}) {
                    JsonObject field;
                    field["value"] = value;
                    field["type"] = "text";
                    field["uid"] = uid;
                    result.emplace_back(std::move(field));
                }
                continue;
            }
        }
        std::string cleaned = Text::titleCase(Text::replaceAll(labelCell.text(), ":", ""));
        JsonObject field;
        field["value"] = valueCell.text();
        auto uid = record ? record->fields.find(cleaned) : decltype(record->fields.end()){};
        if (record != nullptr && uid != record->fields.end() && !utils::UidExists(result, uid->second)) {
            field["uid"] = uid->second;
        } else {
            field["label"] = cleaned;
            field["type"] = FieldType(cleaned);
        }
        if (cleaned == "Note" || (layout == "mac" && cleaned == "Note$")) {
            continue;
        }
        result.emplace_back(std::move(field));
    }
    return result;
}

JsonArray RoboForm::parseLoginsWin(const soup::Root& page) {
    FolderTable folders = captionFolders(page, "span");
    JsonArray items;
    for (const soup::Root& card : page.findAllStrict("div", {"class", "floatdiv orph"})) {
        try {
            items.push_back(loginCard(card, folders));
        } catch (const PostCodeFailure&) {
            // An odd post-code row costs only its own card.
        }
    }
    return items;
}

JsonValue RoboForm::loginCard(const soup::Root& card, const FolderTable& folders) {
    JsonObject item;
    std::vector<std::string> parts = splitCaption(required(card.find("span", {"class", "caption"})).text());
    item["title"] = parts.back();
    item["folders"] = captionFolder(parts, folders);
    item["template_type"] = "login.default";
    item["category"] = "login";
    cardType_ = "Login";
    JsonArray cardFields = fields(card, "win");
    std::string address = required(card.findStrict("td", {"class", "subcaption"})).text();
    if (Text::contains(address, ".")) {
        JsonObject field;
        field["value"] = address;
        field["type"] = "url";
        field["uid"] = "13";
        cardFields.emplace_back(std::move(field));
    }
    item["fields"] = std::move(cardFields);
    std::vector<soup::Root> cells = card.findAll("td");
    const std::string noteLabel = RoboFormTables::language(Language).noteLabel + ":";
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (cells[i].text() == noteLabel) {
            if (i + 1 >= cells.size()) {
                throw ImportFailure("note label in the card's last cell");
            }
            item["note"] = cells[i + 1].text();
            break;
        }
    }
    return JsonValue(std::move(item));
}

JsonArray RoboForm::parseSecureNoteWin(const soup::Root& page) {
    FolderTable folders = captionFolders(page, "div");
    JsonArray items;
    for (const soup::Root& card : page.findAll("tbody", {"class", ""})) {
        items.push_back(secureNoteCard(card, folders));
    }
    return items;
}

JsonValue RoboForm::secureNoteCard(const soup::Root& card, const FolderTable& folders) {
    JsonObject item;
    std::vector<std::string> parts =
        splitCaption(required(card.findStrict("div", {"class", "caption"})).text());
    item["title"] = parts.back();
    item["folders"] = captionFolder(parts, folders);
    soup::Root noteCell = card.find("td", {"class", "field"});
    if (!noteCell.error) {
        std::string note;
        for (const soup::Root& child : noteCell.children()) {
            if (child.isElement() && child.nodeValue == "br") {
                note += "\n";
            } else if (child.isText()) {
                note += child.nodeValue;
            }
        }
        item["note"] = note;
    }
    item["template_type"] = "note.default";
    item["category"] = "note";
    return JsonValue(std::move(item));
}

JsonArray RoboForm::parseIdentityofWin(const soup::Root& page) {
    std::vector<std::vector<std::string>> paths;
    std::vector<std::string> names;
    for (const soup::Root& caption : page.findAll("div", {"class", "caption"})) {
        std::vector<std::string> parts = splitCaption(caption.fullText());
        names.push_back(parts.back());
        paths.push_back(std::move(parts));
    }
    FolderTable folders = itemsFolder(paths);
    JsonArray items;
    std::vector<soup::Root> groups = page.findAll("div", {"class", "", "style", ""});
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (i >= names.size()) {
            throw ImportFailure("identity group without a caption");
        }
        const FolderTable::Entry* folder = folders.find(names[i]);
        std::string uuid = folder ? folder->uuid : std::string();
        for (const soup::Root& card : groups[i].findAllStrict("div", {"class", "floatdiv orph"})) {
            try {
                items.push_back(identityCard(card, uuid));
            } catch (const PostCodeFailure&) {
                // An odd post-code row costs only its own card.
            }
        }
    }
    return items;
}

RoboForm::Template RoboForm::templateOf(const std::string& categoryName) {
    auto it = TemplateMap.find(categoryName);
    if (it == TemplateMap.end() || it->second.templateId.empty()) {
        cardType_.clear();
        return {};
    }
    cardType_ = categoryName;
    return {true, it->second.templateId, utils::CategoryOf(it->second.templateId)};
}

JsonValue RoboForm::identityCard(const soup::Root& card, const std::string& folderUuid) {
    JsonObject item;
    std::string title = required(card.findStrict("td", {"class", "idsubcaption"})).text();
    item["title"] = title;
    Template found = templateOf(title);
    if (found.found) {
        item["template_type"] = found.templateId;
        item["category"] = found.category;
    }
    item["fields"] = fields(card, "win");
    item["folders"] = JsonArray{JsonValue(folderUuid)};
    const std::string& noteLabel = RoboFormTables::language(Language).noteLabel;
    for (const soup::Root& cell : card.findAll("td")) {
        if (cell.text() != noteLabel) {
            continue;
        }
        soup::Root first = required(cell.findNextElementSibling());
        soup::Root second = first.findNextElementSibling();
        if (!second.error) {
            item["note"] = second.text();
            break;
        }
    }
    return JsonValue(std::move(item));
}

RoboForm::Template RoboForm::templateDetect(const soup::Root& table) {
    std::vector<std::string> labels;
    for (const soup::Root& cell : table.findAll("td", {"class", "field"})) {
        labels.push_back(cell.text());
    }
    if (labels.empty()) {
        return {true, "note.default", "note"};
    }
    const std::pair<const std::string, TemplateRecord>* best = nullptr;
    std::size_t bestCount = 0;
    for (const auto& entry : TemplateMap) {
        std::size_t count = 0;
        for (const std::string& label : labels) {
            count += entry.second.fields.count(label);
        }
        if (count > bestCount) {
            best = &entry;
            bestCount = count;
        }
    }
    if (best == nullptr) {
        cardType_.clear();
        return {};
    }
    cardType_ = best->first;
    return {true, best->second.templateId, utils::CategoryOf(best->second.templateId)};
}

JsonValue RoboForm::cardMac(const soup::Root& table) {
    JsonObject item;
    Template found;
    if (ty_ == "login") {
        cardType_ = "Login";
        found = {true, "login.default", "login"};
    } else {
        found = templateDetect(table);
    }
    if (found.found) {
        item["template_type"] = found.templateId;
        item["category"] = found.category;
    }
    std::string title;
    if (ty_ == "identity") {
        soup::Root previous = table.previousSibling();
        if (!previous.error) {
            title = std::string(Text::trimSpace(previous.nodeValue));
        }
    }
    if (title.empty()) {
        title = required(table.find("td")).text();
    }
    item["title"] = title;
    std::vector<soup::Root> rows = table.findAll("tr");
    if (rows.empty()) {
        throw ImportFailure("card table without rows");
    }
    std::string note;
    if (found.found && found.category == "note") {
        std::vector<soup::Root> cells = rows.back().findAll("td");
        if (cells.empty()) {
            throw ImportFailure("card row without cells");
        }
        note = cells.back().text();
    } else {
        for (const soup::Root& row : rows) {
            std::vector<soup::Root> cells = row.findAll("td");
            if (cells.empty()) {
                throw ImportFailure("card row without cells");
            }
            std::string first = cells[0].text();
            if ((first == "Note" || first == "Note$") && cells.size() >= 3) {
                note = cells[2].text();
            }
        }
    }
    item["note"] = note;
    JsonArray cardFields = fields(table, "mac");
    if (ty_ == "login") {
        soup::Root address = table.findStrict("td", {"class", "subcaption"});
        if (!address.error) {
            JsonObject field;
            field["value"] = address.text();
            field["type"] = "url";
            field["uid"] = "13";
            cardFields.emplace_back(std::move(field));
        }
    }
    item["fields"] = std::move(cardFields);
    return JsonValue(std::move(item));
}

} // namespace Ovelin
