#pragma once

#include "framework/DefaultImporter.h"
#include "framework/InputDecoding.h"

namespace Ovelin {

// CSV export of Keeper, without a header: folder, title, login, password, url, notes, shared
// folder, then label/value pairs of custom fields.
class Keeper : public DefaultImporter {
public:
    static TemplateTable templates();
    std::string Parse(const std::string& path, const std::string& cardType) override;

private:
    JsonValue card(const CsvRecord& record, std::string& currentField) const;
    JsonArray fields(const CsvRecord& record, std::string& currentField) const;
    FolderTable folders_;
};

} // namespace Ovelin
