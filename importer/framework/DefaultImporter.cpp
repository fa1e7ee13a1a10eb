#include "framework/DefaultImporter.h"

#include "framework/ImporterTables.h"
#include "framework/Text.h"

namespace Ovelin {

void DefaultImporter::Init(std::string language, TemplateTable templates) {
    Language = std::move(language);
    TemplateMap = std::move(templates);
    FieldTypeMap.clear();
    typeCache_.clear();
    for (const auto& row : ImporterTables::fieldTypeSynonyms())
        for (const auto& name : row.names)
            FieldTypeMap[Text::toLower(name)] = row.type;
}

std::string DefaultImporter::FieldType(std::string_view name) const {
    std::string key(name);
    auto cached = typeCache_.find(key);
    if (cached != typeCache_.end())
        return cached->second;
    std::string type = fieldTypeUncached(Text::toLower(name));
    if (typeCache_.size() < 4096)
        typeCache_.emplace(std::move(key), type);
    return type;
}

std::string DefaultImporter::fieldTypeUncached(const std::string& lower) const {
    auto it = FieldTypeMap.find(lower);
    if (it != FieldTypeMap.end())
        return it->second;
    for (const auto& row : ImporterTables::fieldTypeSynonyms())
        for (const auto& name : row.names)
            if (lower.find(Text::toLower(name)) != std::string::npos)
                return row.type;
    return "text";
}

std::pair<bool, std::string> DefaultImporter::FieldUid(std::string_view templateKey,
                                                       std::string_view name) const {
    if (templateKey.empty())
        return {false, {}};
    auto t = TemplateMap.find(templateKey);
    if (t == TemplateMap.end())
        return {false, {}};
    auto f = t->second.fields.find(name);
    if (f == t->second.fields.end())
        return {false, {}};
    return {true, f->second};
}

bool DefaultImporter::IsSensitive(std::string_view type) const {
    std::string t = Text::toLower(type);
    return t == "password" || t == "pin" || t == "cccvc" || t == "ccpin";
}

FolderTable DefaultImporter::GenerateFoldersMap(const std::vector<std::vector<std::string>>& paths) const {
    FolderTable table;
    for (const auto& path : paths) {
        for (std::size_t j = 0; j < path.size(); ++j) {
            if (table.find(path[j]))
                continue;
            std::string puid;
            if (j > 0)
                if (const auto* parent = table.find(path[j - 1]))
                    puid = parent->uuid;
            table.add(path[j], utils::NewUuid(), std::move(puid));
        }
    }
    return table;
}

} // namespace Ovelin
