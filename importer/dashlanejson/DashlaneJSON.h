#pragma once

#include <string>
#include <utility>

#include "formatframe/SourceJson.h"
#include "framework/DefaultImporter.h"
#include "framework/JsonValue.h"

namespace Ovelin {

// Dashlane JSON export: every top-level member is a category holding a list of records. A whole
// category is one unit of the import: it converts, or none of its records do.
class DashlaneJSON : public DefaultImporter {
public:
    static TemplateTable templates();

    std::string Parse(const std::string& path, const std::string& cardType) override;

private:
    // Template id and category id of a category's records.
    std::pair<std::string, std::string> templateOf(const std::string& category, const Json& records) const;
    JsonArray card(const std::string& category, const Json& records, std::string& label) const;
    JsonArray fields(const std::string& category, const Json& record, std::string& label) const;
};

} // namespace Ovelin
