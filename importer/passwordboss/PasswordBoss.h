#pragma once

#include <string>

#include "formatframe/SourceJson.h"
#include "framework/DefaultImporter.h"
#include "framework/FolderTable.h"
#include "framework/JsonValue.h"

namespace Ovelin {

// Password Boss JSON export: one record per item, its data in "identifiers", its tags as folders.
class PasswordBoss : public DefaultImporter {
public:
    static TemplateTable templates();

    std::string Parse(const std::string& path, const std::string& cardType) override;

private:
    JsonValue card(const Json& record, std::string& label) const;
    JsonArray fields(const Json& record, const TemplateRecord& templ, std::string& label) const;

    FolderTable folders_;
};

} // namespace Ovelin
