#pragma once

#include "framework/DefaultImporter.h"
#include "framework/RowTable.h"

namespace Ovelin {

// A CSV file of any layout whose first record names the columns; every row becomes an item of the
// card type chosen with -ty (login, creditcard, note, other).
class GenericCsv : public DefaultImporter {
public:
    static TemplateTable templates();
    std::string Parse(const std::string& path, const std::string& cardType) override;

private:
    JsonValue card(const RowTable& row, std::string& currentField) const;
    std::vector<std::string> excludeField_;
    std::vector<std::string> header_;
    FolderTable folders_;
    std::string ty_;
};

} // namespace Ovelin
