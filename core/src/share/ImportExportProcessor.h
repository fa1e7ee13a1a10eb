#pragma once

#include <string>

namespace Ovelin {

// The core's entry for exporting items (and the data of printing them) and
// for storing an importer program's result in a vault. The desktop hands it
// whole command texts; it answers with compact reply texts and never throws.
class ImportExportProcessor {
public:
    ImportExportProcessor() = delete;

    static std::string process(const std::string& commandText);
};

} // namespace Ovelin
