#pragma once

#include "framework/DefaultImporter.h"
#include "framework/RowTable.h"

namespace Ovelin {

// CSV export of Bitwarden: folder, favorite, type, name, notes, fields, login_uri, login_username,
// login_password, login_totp, ...
class Bitwarden : public DefaultImporter {
public:
    static TemplateTable templates();
    std::string Parse(const std::string& path, const std::string& cardType) override;

private:
    JsonValue card(RowTable row, std::string& currentField) const;
    FolderTable folders_;
};

} // namespace Ovelin
