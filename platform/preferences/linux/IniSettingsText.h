#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Ovelin {

// The contents of a settings file in the INI dialect the desktop program's
// settings library writes on Linux, read without that library: sections name
// groups ("[General]" is the root), keys inside a section are relative to it,
// '\' inside a key separates groups, '%XX' and '%UXXXX' escape characters, and
// values may be quoted, escaped C-style, continued over lines, or lists.
class IniSettingsText {
public:
    // One value after unescaping: the text, or the items of a comma list.
    struct Value {
        bool isList = false;
        std::u16string text;               // when not a list
        std::vector<std::u16string> items; // when a list
    };

    // Reads the structure of the file; never fails (what cannot be parsed is skipped,
    // as the writer's own reader does).
    static IniSettingsText parse(std::string_view data);

    // True when some section or key lies in the group, e.g. "Browser".
    bool hasGroup(std::string_view group) const;

    // The raw (still escaped) text after '=' of the last line that sets the key,
    // e.g. "Browser/browserExtensionPort".
    std::optional<std::string> rawValue(std::string_view key) const;

    // Unescapes the raw text of a value.
    static Value unescapeValue(std::string_view raw);

    // Unescapes a section name or key: '\' becomes '/', %XX and %UXXXX become the
    // character they name. The result is UTF-8.
    static std::string unescapeKey(std::string_view raw);

private:
    struct Entry {
        std::string key;   // full path, UTF-8
        std::string value; // raw, still escaped
    };

    std::vector<std::string> m_sections; // unescaped section paths, each ending in '/' (root: "")
    std::vector<Entry> m_entries;
};

} // namespace Ovelin
