#pragma once

#include <string>
#include <vector>

#include "framework/CsvReader.h"
#include "framework/DefaultImporter.h"

namespace Ovelin {

// CSV export of Dropbox Passwords: a `type` column (account, card, ...) picks each row's template.
class DropBox : public DefaultImporter {
public:
    static TemplateTable templates();
    std::string Parse(const std::string& path, const std::string& cardType) override;

    // The export's own tokenizer: quotes switch on anywhere, carriage returns vanish, any number of
    // fields per record. Throws TextFailure("file is empty") when no record results.
    static std::vector<CsvRecord> decodingCsv(const std::string& path);
    // A card number that a spreadsheet wrote in exponent form, as the plain integer it denotes;
    // anything else unchanged.
    static std::string plainCardNumber(const std::string& cell);
};

} // namespace Ovelin
