#pragma once

#include "framework/DefaultImporter.h"
#include "framework/InputDecoding.h"

namespace Ovelin {

// CSV export of RoboForm: Name, Url, MatchUrl, Login, Pwd, Note, Folder, then extra fields written
// as name$,,,txt,value or name$,,,pwd,value.
class RoboformCsv : public DefaultImporter {
public:
    static TemplateTable templates();
    std::string Parse(const std::string& path, const std::string& cardType) override;

private:
    JsonValue card(const CsvRecord& record, std::string& currentField) const;
    FolderTable folders_;
};

} // namespace Ovelin
