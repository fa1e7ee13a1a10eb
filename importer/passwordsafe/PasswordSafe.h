#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "framework/DefaultImporter.h"
#include "framework/FolderUuids.h"
#include "framework/JsonValue.h"

namespace Ovelin {

class ImportFrame;

namespace xmldom {
class Node;
}

// Password Safe XML export: one login item per entry with its password
// history; dotted group paths become the folder tree.
class PasswordSafe : public DefaultImporter {
public:
    static TemplateTable templates();
    std::string Parse(const std::string& path, const std::string& cardType) override;

    // "YYYY-MM-DDTHH:MM:SS" (a fraction allowed, no zone) read as wall-clock time
    // of the local zone, with the offset in force at that date; nullopt for
    // any other form.
    static std::optional<std::int64_t> localDateTime(std::string_view text);

private:
    JsonValue card(xmldom::Node& entry, ImportFrame& frame);
    JsonArray fields(xmldom::Node& entry, const std::string& category, ImportFrame& frame);
    void addFolders(xmldom::Node& entry, JsonArray& folderList);

    FolderUuids folders_;
};

} // namespace Ovelin
