#pragma once

#include "framework/DefaultImporter.h"
#include "framework/RowTable.h"

namespace Ovelin {

// CSV export of Norton Password Manager: sections opened by a header record whose first cell is
// "Item Type", rows of logins, addresses, cards, bank accounts and notes.
class NortonPasswordManager : public DefaultImporter {
public:
    static TemplateTable templates();
    std::string Parse(const std::string& path, const std::string& cardType) override;

private:
    JsonValue card(const RowTable& row, std::string& currentField) const;
    JsonArray fields(const RowTable& row, const std::string& itemType, std::string& currentField) const;
};

} // namespace Ovelin
