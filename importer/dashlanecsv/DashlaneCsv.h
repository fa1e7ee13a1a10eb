#pragma once

#include <string>

#include "framework/DefaultImporter.h"
#include "framework/RowTable.h"

namespace Ovelin {

// CSV export of Dashlane: one file per kind of record, named by the card type (-ty):
// credentials, ids, payments, personalInfo or securenotes.
class DashlaneCsv : public DefaultImporter {
public:
    static TemplateTable templates();
    std::string Parse(const std::string& path, const std::string& cardType) override;

    static bool isValidEmail(std::string_view text);

private:
    JsonValue card(const RowTable& row, const std::string& cardType, std::string& currentField) const;
    JsonValue fields(const RowTable& row, const std::string& cardType, const std::string& sourceType,
                     std::string& currentField) const;

    FolderTable folders_;
};

} // namespace Ovelin
