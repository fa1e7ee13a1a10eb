#pragma once

#include <string>
#include <vector>

#include "framework/CsvReader.h"
#include "framework/DefaultImporter.h"

namespace Ovelin {

// CSV export of mSecure. The old layout holds group, type, title, note and bare values; the
// layout of version 6 holds title, type, tags, note and one "label|kind|value" cell per field.
// The first record may be a banner ("mSecure ...") that is no item.
class MSecure : public DefaultImporter {
public:
    static TemplateTable templates();
    std::string Parse(const std::string& path, const std::string& cardType) override;

    // One record as read; a record with a quoting fault keeps what was read before the fault.
    struct Record {
        CsvRecord fields;
        bool faulty = false;
    };

private:
    JsonValue card(const CsvRecord& record, std::string& currentField) const;
    JsonArray fields(const CsvRecord& record) const;
    JsonArray fieldsNewFormat(const CsvRecord& record, const std::string& sourceType,
                              std::string& currentField) const;

    FolderTable folders_;
    bool newFormat_ = true;
};

} // namespace Ovelin
