// The typed secure notes of a LastPass export: "NoteType:<type>" on the first line of the "extra"
// cell, then "Key:Value" lines, and the free text after "Notes:".
#include <array>

#include <nlohmann/json.hpp>

#include "framework/ImportFailure.h"
#include "framework/Text.h"
#include "framework/ValueHelpers.h"
#include "lastpass/LastPass.h"
#include "lastpass/QuotedLiteral.h"

namespace Ovelin {

namespace {

bool contains(std::string_view s, std::string_view part) {
    return s.find(part) != std::string_view::npos;
}

// A phone number saved as {"cc3l": country, "ext": extension, "num": number}.
std::string phoneValue(const std::string& value) {
    auto json = nlohmann::json::parse(value, nullptr, false);
    if (json.is_discarded())
        return value;
    if (json.is_null())
        throw ImportFailure("phone number without content");
    if (!json.is_object())
        return value;
    std::vector<std::string> parts;
    for (const char* key : {"cc3l", "ext", "num"}) {
        auto it = json.find(key);
        if (it == json.end() || !it->is_string())
            throw ImportFailure(std::string("phone number without ") + key);
        parts.push_back(it->get<std::string>());
    }
    return utils::MergeStringList(parts, " ");
}

} // namespace

std::optional<LastPass::Template> LastPass::noteTemplate(const std::string& extra) {
    std::string firstLine = extra.substr(0, extra.find('\n'));
    auto pieces = Text::split(firstLine, ":");
    if (pieces.size() < 2) {
        cardType_.clear();
        return std::nullopt;
    }
    cardType_ = pieces[1];
    auto it = TemplateMap.find(cardType_);
    if (it == TemplateMap.end()) {
        cardType_.clear();
        return std::nullopt;
    }
    return Template{it->second.templateId, utils::CategoryOf(it->second.templateId)};
}

void LastPass::noteFields(const std::string& note, JsonArray& list) const {
    const TemplateRecord* record = cardRecord();
    std::vector<std::string> lines;
    for (const auto& line : Text::split(note, "\n"))
        if (!contains(line, "Notes:"))
            lines.emplace_back(Text::trimSpace(line));
    if (lines.empty())
        throw ImportFailure("secure note without fields");

    enum NamePart { Title, First, Middle, Last };
    std::array<std::string, 4> names;
    bool isCard = cardType_ == "Credit Card";

    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string key = line.substr(0, colon);
        std::string raw = line.substr(colon + 1);
        std::string title = Text::titleCase(key);
        if (title == "Title" || title == "First Name" || title == "Middle Name" || title == "Last Name") {
            names[title == "Title"         ? Title
                  : title == "First Name"  ? First
                  : title == "Middle Name" ? Middle
                                           : Last] = raw;
            continue;
        }

        std::string lowerTitle = Text::toLower(title);
        std::string value = raw;
        if (contains(lowerTitle, "date")) {
            if (raw == ",,")
                continue; // an empty date
        } else if (contains(lowerTitle, "phone")) {
            value = phoneValue(raw);
        }

        JsonObject field;
        std::string type;
        bool sensitiveSet = false;
        if (contains(Text::toLower(key), "password")) {
            type = "password";
            field["sensitive"] = true;
            sensitiveSet = true;
        } else if (title == "Start Date") {
            type = "ccValidfrom";
        } else if (title == "Hostname") {
            type = "username";
        } else if (title == "Port" || title == "SMTP Port") {
            type = "numeric";
        } else if (title == "Expiration" || (title == "Expiration Date" && !isCard)) {
            type = "date";
        }
        std::string label = title;
        if (isCard && title == "Number") {
            type = fieldType("Card number");
            label = "Card number";
        }
        if (isCard && label == "Security Code") {
            type = fieldType("cvv");
            field["sensitive"] = true;
            sensitiveSet = true;
        }

        std::string uid;
        if (record) {
            auto it = record->fields.find(key);
            if (it != record->fields.end() && !utils::UidExists(list, it->second))
                uid = it->second;
        }
        if (!uid.empty()) {
            field["uid"] = uid;
        } else {
            if (type.empty())
                type = fieldType(label);
            field["label"] = label;
            if (!sensitiveSet)
                field["sensitive"] = IsSensitive(type);
        }
        if (!type.empty())
            field["type"] = type;
        field["value"] = value;
        if (!raw.empty())
            list.emplace_back(std::move(field));
    }

    bool anyName = false;
    for (const auto& n : names)
        anyName = anyName || !n.empty();
    if (!anyName)
        return;
    JsonObject name;
    name["value"] = utils::MergeStringList({names[Title], names[First], names[Middle], names[Last]}, " ");
    const std::string* fullUid = nullptr;
    if (record) {
        auto it = record->fields.find("fullname");
        if (it != record->fields.end())
            fullUid = &it->second;
    }
    if (fullUid)
        name["uid"] = *fullUid;
    else
        name["label"] = "fullname";
    name["type"] = "text";
    name["sensitive"] = false;
    list.emplace_back(std::move(name));
}

std::string LastPass::cardNote(const std::string& extra) const {
    if (extra.rfind("NoteType", 0) == 0) {
        std::size_t at = extra.find("Notes:");
        if (at == std::string::npos)
            return {};
        return unquoteOrKeep(std::string_view(extra).substr(at + 6));
    }
    return unquoteOrKeep(extra);
}

} // namespace Ovelin
