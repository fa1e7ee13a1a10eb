#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/FolderTable.h"
#include "framework/TemplateTable.h"

namespace Ovelin {

// One source format. The entry creates it, calls Init once and then Parse once. Every format
// derives from DefaultImporter, which supplies everything but Parse.
class Importer {
public:
    virtual ~Importer() = default;

    // The field type of a field name (synonym table; "text" when nothing matches).
    virtual std::string FieldType(std::string_view name) const = 0;
    // The template field uid of a field name under a template key: {true, uid} when the template
    // table has the key and its fields have the name exactly; else {false, ""}.
    virtual std::pair<bool, std::string> FieldUid(std::string_view templateKey,
                                                  std::string_view name) const = 0;
    // Folder table from folder paths (outermost name first); a name is one folder file-wide.
    virtual FolderTable GenerateFoldersMap(const std::vector<std::vector<std::string>>& paths) const = 0;
    virtual void Init(std::string language, TemplateTable templates) = 0;
    // True for the types password, pin, ccCvc and ccPin (any case).
    virtual bool IsSensitive(std::string_view type) const = 0;
    // Reads the file and returns the import document as UTF-8 bytes. After a whole-import failure
    // the failure document has already been written to standard output and the result is empty.
    virtual std::string Parse(const std::string& path, const std::string& cardType) = 0;
};

} // namespace Ovelin
