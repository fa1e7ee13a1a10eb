#pragma once

#include <string>
#include <vector>

#include "framework/CsvReader.h"
#include "framework/DefaultImporter.h"

namespace Ovelin {

// CSV export of SplashID. The old layout has a header line and records of type, title, values,
// -, note, folder; the new layout has no header and records of five fixed cells followed by
// sections (values | labels | kinds | notes | folders | dates) split by cells holding "|".
class SplashID : public DefaultImporter {
public:
    static TemplateTable templates();
    std::string Parse(const std::string& path, const std::string& cardType) override;

    // One field of a new-layout record while it is put together.
    struct NewItemStruct {
        std::string label;
        std::string value;
        std::string fieldType;
        std::string isSensitive;
    };

    // Whether a record has the shape of the new layout.
    static bool checkSplashIDVersion(const CsvRecord& record);

private:
    JsonValue card(const CsvRecord& record, std::string& currentField) const;
    JsonArray fields(const CsvRecord& record) const;
    JsonArray fieldsForNewFormat(const std::vector<NewItemStruct>& list, const std::string& recordType,
                                 std::string& currentField) const;
    std::string DetectFieldType(const std::string& kind) const;

    FolderTable folders_;
    bool newFormat_ = false;
};

} // namespace Ovelin
