#pragma once

#include <string>
#include <vector>

#include "framework/CsvReader.h"
#include "framework/DefaultImporter.h"

namespace Ovelin {

// CSV export of Zoho Vault, read by position: title, description, url, secret data ("SecretType:..."
// and then "name:value" lines), notes, custom data, tags, -, favourite, one-time code.
class Zohocsv : public DefaultImporter {
public:
    static TemplateTable templates();
    std::string Parse(const std::string& path, const std::string& cardType) override;

    struct Record {
        CsvRecord fields;
        bool faulty = false; // a quoting fault cut the record short
    };

private:
    JsonValue card(const CsvRecord& record, std::string& currentField) const;
    JsonArray fields(const CsvRecord& record, const std::string& secretType, std::string& currentField) const;

    FolderTable folders_;
};

} // namespace Ovelin
