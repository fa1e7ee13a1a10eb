#pragma once

#include "framework/DefaultImporter.h"
#include "framework/RowTable.h"

namespace Ovelin {

// CSV export of KeePassX/KeePassXC: Group, Title, Username, Password, URL, Notes, TOTP, Icon,
// Last Modified, Created.
class KeePassX : public DefaultImporter {
public:
    static TemplateTable templates();
    std::string Parse(const std::string& path, const std::string& cardType) override;

private:
    JsonValue card(const RowTable& row, std::string& currentField) const;
    FolderTable folders_;
};

} // namespace Ovelin
