#include "framework/CommandLine.h"

#include <ostream>

#include "framework/ImporterRegistry.h"
#include "framework/ImporterTables.h"
#include "framework/JsonWriter.h"

namespace Ovelin {

CommandLine CommandLine::parse(const std::vector<std::string>& args) {
    CommandLine cl;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-ln" || a == "-ty") {
            if (i + 1 >= args.size()) {
                cl.missingValue = true;
                break;
            }
            (a == "-ln" ? cl.language : cl.cardType) = args[++i];
            continue;
        }
        if (cl.importerKey.empty())
            cl.importerKey = a;
        else
            cl.filePath = a;
    }
    return cl;
}

std::string usageText() {
    JsonObject keys;
    for (const auto& [key, cls] : ImporterTables::importerKeys())
        keys[key] = cls;
    std::string text;
    text += "./ovelin-importer importer [-ln language] [-ty card_type] file\n";
    text += "Usage of ./ovelin-importer:\n";
    text += "  importer\n";
    text += " \tName of the importer from Supported Importer. (for Ex. 1password-csv for OnePasswordCSV)\n";
    text += "\n";
    text +=
        "\tSupported Importer: " + JsonWriter::writeIndented(JsonValue(std::move(keys)), "\t", "  ") + " \n";
    text += "\n";
    text += "\tNote: For every importer, python module name must be as same as importer class name in lower "
            "case.\n";
    text += "  file\n";
    text += " \tFile path\n";
    return text;
}

int runImporterMain(const std::vector<std::string>& args, std::ostream& out) {
    CommandLine cl = CommandLine::parse(args);
    if (cl.importerKey.empty() || cl.missingValue) {
        out << usageText();
        out.flush();
        return 1;
    }
    std::string className = ImporterTables::classNameForKey(cl.importerKey);
    auto importer = ImporterRegistry::instance().create(className, cl.language);
    if (!importer) {
        out << kUnknownImporterText << '\n';
        out.flush();
        return 1;
    }
    std::string doc = importer->Parse(cl.filePath, cl.cardType);
    out.write(doc.data(), static_cast<std::streamsize>(doc.size()));
    out << '\n';
    out.flush();
    return 0;
}

} // namespace Ovelin
