#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace Ovelin {

// The command line of importer_ovelin: importer [-ln language] [-ty card_type] file.
struct CommandLine {
    std::string importerKey;
    std::string filePath;
    std::string language;
    std::string cardType;
    // An option given as the last argument, without its value.
    bool missingValue = false;

    // Reads the arguments after the program name. "-ln"/"-ty" take the next argument whatever it
    // holds; every other argument is positional: the first non-empty one is the key, each later
    // one replaces the file path.
    static CommandLine parse(const std::vector<std::string>& args);
};

// The program: reads the command line, runs the importer and writes its document. Returns the exit
// status (0 after an import, also a failed one; 1 for the usage text or an unknown key).
int runImporterMain(const std::vector<std::string>& args, std::ostream& out);

// The usage text, every line ended by a line break.
std::string usageText();

} // namespace Ovelin
