#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Ovelin {

// Fixed tables of the importer program, built once and only read afterwards.
class ImporterTables {
public:
    // Importer key (first command-line argument) -> importer class name, sorted by key.
    static const std::map<std::string, std::string>& importerKeys();
    // The class name of a key, or "" for a key the table lacks (keys are case-sensitive).
    static std::string classNameForKey(std::string_view key);

    struct Synonyms {
        std::string type;
        std::vector<std::string> names;
    };
    // Field type -> the field names that mean it, in the order FieldType tries them.
    static const std::vector<Synonyms>& fieldTypeSynonyms();

    struct TemplateRule {
        std::string key;
        std::vector<std::string> fields;           // keywords
        std::pair<std::string, std::string> templ; // template id, category
        int minLen;
    };
    static const std::vector<TemplateRule>& templateRules();
};

namespace utils {

// The template id and category for the field names of an item that carries no category:
// ["note.default", "note"] for no names, else the first rule that finds at least its minimum of
// keywords in the lower-cased names joined without separator, else ["misc.other", "misc"].
std::pair<std::string, std::string> DetectTemplate(const std::vector<std::string>& labels);

// A field type guessed from a value: "numeric", "email", "url", "date" or "text".
std::string FieldTypeFromValue(std::string_view value);

} // namespace utils

} // namespace Ovelin
