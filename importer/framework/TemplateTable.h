#pragma once

#include <map>
#include <string>
#include <string_view>

namespace Ovelin {

// One entry of a format's template table: the template id an item gets and the format's field
// names that fill template fields (name -> template field uid).
struct TemplateRecord {
    std::string templateId;
    std::map<std::string, std::string, std::less<>> fields;
    // Further members some formats keep beside "template" and "fields" (e.g. "title").
    std::map<std::string, std::string, std::less<>> extra;
};

// Template key (the format's own name of a kind of item) -> its record. Built once per format at
// program start and handed to Init.
using TemplateTable = std::map<std::string, TemplateRecord, std::less<>>;

} // namespace Ovelin
