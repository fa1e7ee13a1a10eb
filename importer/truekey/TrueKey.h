#pragma once

#include <string>

#include "framework/DefaultImporter.h"
#include "framework/RowTable.h"

namespace Ovelin {

// CSV export of True Key: a header line, then one record per entry whose "kind" column (login,
// drivers, note, cc, identity, membership, passport, ssn) chooses the template.
class TrueKey : public DefaultImporter {
public:
    static TemplateTable templates();
    std::string Parse(const std::string& path, const std::string& cardType) override;

private:
    JsonValue card(const RowTable& row, bool full, std::string& currentField) const;
    JsonArray fields(const RowTable& row, const std::string& titleColumn, const std::string& kind,
                     std::string& currentField) const;
};

} // namespace Ovelin
