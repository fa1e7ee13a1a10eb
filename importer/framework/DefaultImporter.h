#pragma once

#include <string>
#include <unordered_map>

#include "framework/Importer.h"

namespace Ovelin {

// What every format shares: the language, the format's template table and the field-type index.
class DefaultImporter : public Importer {
public:
    std::string FieldType(std::string_view name) const override;
    std::pair<bool, std::string> FieldUid(std::string_view templateKey, std::string_view name) const override;
    FolderTable GenerateFoldersMap(const std::vector<std::vector<std::string>>& paths) const override;
    void Init(std::string language, TemplateTable templates) override;
    bool IsSensitive(std::string_view type) const override;

    std::string Language;
    TemplateTable TemplateMap;
    // Lower-cased synonym -> field type.
    std::unordered_map<std::string, std::string> FieldTypeMap;

private:
    std::string fieldTypeUncached(const std::string& lower) const;
    // Field names repeat once per row; typing each distinct name once keeps large files fast.
    mutable std::unordered_map<std::string, std::string> typeCache_;
};

} // namespace Ovelin
