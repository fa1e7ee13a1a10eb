#pragma once

#include "framework/DefaultImporter.h"
#include "framework/RowTable.h"

namespace Ovelin {

// Saved-password CSV exports of Brave, Opera and Edge (name, url, username, password, note) and of
// Firefox (url, username, password, httpRealm, formActionOrigin, guid, timeCreated, ...); -ty names
// the browser.
class OtherBrowsers : public DefaultImporter {
public:
    static TemplateTable templates();
    std::string Parse(const std::string& path, const std::string& cardType) override;

private:
    JsonValue card(const RowTable& row, std::string& currentField) const;
    bool firefox_ = false;
};

} // namespace Ovelin
