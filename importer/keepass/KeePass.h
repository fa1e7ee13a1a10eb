#pragma once

#include <map>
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

// KeePass 2 XML export: one login item per entry, group paths and tags as
// folders, the attachment pool, field history from the entry's older versions
// and the one-time-password settings joined into one field.
class KeePass : public DefaultImporter {
public:
    static TemplateTable templates();
    std::string Parse(const std::string& path, const std::string& cardType) override;

private:
    JsonValue card(xmldom::Node& entry, ImportFrame& frame);
    JsonArray fields(const std::vector<xmldom::Node*>& strings, xmldom::Node& history, ImportFrame& frame);
    std::string getCompleteFolderPath(xmldom::Node* node) const;

    KeePassXmlReader::Pool attachments_;
    FolderUuids folders_;
    // Title of the entry being converted, for its log entry.
    std::string currentTitle_;
};

} // namespace Ovelin
