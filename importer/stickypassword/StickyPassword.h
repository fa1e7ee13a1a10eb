#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/DefaultImporter.h"
#include "framework/JsonValue.h"

namespace Ovelin {

namespace xmldom {
class Node;
}

// Sticky Password XML export: groups as folders, one login item per login of
// an account, identities with their credit cards and bank accounts, and
// secure memos decoded from hexadecimal and stripped of their markup.
class StickyPassword : public DefaultImporter {
public:
    static TemplateTable templates();
    std::string Parse(const std::string& path, const std::string& cardType) override;

    // True when the whole text is one mail address: a bare address or a
    // display name with the address in angle brackets.
    static bool isValidEmail(std::string_view text);
    // The memo text: hexadecimal decoded, markup removed; the text unchanged
    // when it does not decode or nothing is left.
    static std::string memoText(const std::string& stored);
    // A date-time with its own zone ("Z", "+hh:mm" or "+hhmm") as Unix seconds.
    static std::optional<std::int64_t> zonedTime(std::string_view text);

private:
    struct Folder {
        std::string name;
        std::string uuid;
        std::string parentId;
    };
    JsonArray getFolders(xmldom::Node& root);
    JsonArray folderOf(const xmldom::Node& element) const;
    std::vector<JsonValue> identityItems(xmldom::Node& root);
    std::vector<JsonValue> loginCards(xmldom::Node& root);
    JsonValue secureMemo(xmldom::Node& memo) const;
    JsonValue card(const std::vector<xmldom::Node*>& roleValues, const std::string& title,
                   const std::string& categoryKey) const;
    JsonArray fields(const std::vector<xmldom::Node*>& roleValues, const std::string& categoryKey) const;

    std::map<std::string, Folder, std::less<>> folderMap_;
};

} // namespace Ovelin
