#pragma once

#include "framework/DefaultImporter.h"
#include "framework/RowTable.h"

namespace Ovelin {

// Password CSV export of the Safari browser: Title, URL, Username, Password, Notes, OTPAuth.
class Safari : public DefaultImporter {
public:
    static TemplateTable templates();
    std::string Parse(const std::string& path, const std::string& cardType) override;

private:
    JsonValue card(const RowTable& row, std::string& currentField) const;
};

} // namespace Ovelin
