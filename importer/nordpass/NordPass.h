#pragma once

#include "framework/DefaultImporter.h"
#include "framework/RowTable.h"

namespace Ovelin {

// CSV export of NordPass: logins, cards, identities, notes and folder records in one file, each row
// naming its kind in "type".
class NordPass : public DefaultImporter {
public:
    static TemplateTable templates();
    std::string Parse(const std::string& path, const std::string& cardType) override;

private:
    JsonValue card(const RowTable& row, std::string& currentField) const;
    JsonArray fields(const RowTable& row, const std::string& type, std::string& currentField) const;
    FolderTable folders_;
};

} // namespace Ovelin
