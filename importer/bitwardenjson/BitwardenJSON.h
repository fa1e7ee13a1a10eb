#pragma once

#include <optional>
#include <string>

#include "formatframe/SourceJson.h"
#include "framework/DefaultImporter.h"
#include "framework/FolderTable.h"
#include "framework/JsonValue.h"

namespace Ovelin {

// Unencrypted Bitwarden JSON export, personal (folders) or organisation (collections).
class BitwardenJSON : public DefaultImporter {
public:
    static TemplateTable templates();

    std::string Parse(const std::string& path, const std::string& cardType) override;

    // Field type of a standard field: the card table for card items, else FieldType.
    std::string typeOfField(const std::string& label, const std::string& templateType) const;

private:
    JsonValue card(const Json& item, const Json& entries, bool entriesAreCollections,
                   std::string& label) const;
    JsonArray fields(const Json& item, const std::string& templateType, std::string& label) const;
    // The name of the folder that holds the item, nothing when it is in none.
    std::optional<std::string> folderName(const Json& item, const Json& entries,
                                          bool entriesAreCollections) const;

    FolderTable folders_;
};

} // namespace Ovelin
