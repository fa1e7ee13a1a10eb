#pragma once

#include <string>

#include "framework/TemplateTable.h"

namespace Ovelin {

// The vocabulary of the RoboForm print lists: category names with their
// templates and field labels, and the note label and list titles per language.
class RoboFormTables {
public:
    struct Language {
        std::string noteLabel;
        std::string identitiesTitle;
        std::string loginsTitle;
        std::string safenotesTitle;
    };

    // Category name -> template id and label table; the German aliases share
    // the entry of their English category.
    static TemplateTable templateMap();
    // "en" or "de"; any other code gives the English entry.
    static const Language& language(const std::string& code);
};

} // namespace Ovelin
