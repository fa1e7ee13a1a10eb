#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/DefaultImporter.h"
#include "framework/FolderUuids.h"
#include "framework/JsonValue.h"
#include "keepass/KeePassXmlReader.h"

namespace Ovelin {

class ImportFrame;

namespace xmldom {
class Node;
}

// KeePassXC XML export: one login item per entry, groups as folders known by
// their name, the attachment pool, times as text or as base64 seconds.
class KeepassxXml : public DefaultImporter {
public:
    static TemplateTable templates();
    std::string Parse(const std::string& path, const std::string& cardType) override;

    // Seconds since 1970 of a time written as RFC 3339 text or as the base64 of
    // eight little-endian bytes counting seconds since year 1; nullopt otherwise.
    static std::optional<std::int64_t> parseKeePassXCTime(const std::string& text);

private:
    JsonValue card(xmldom::Node& entry, ImportFrame& frame);
    JsonArray fields(const std::vector<xmldom::Node*>& strings, ImportFrame& frame);

    KeePassXmlReader::Pool attachments_;
    FolderUuids folders_;
    std::string currentTitle_;
};

} // namespace Ovelin
