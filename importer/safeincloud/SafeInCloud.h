#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "framework/DefaultImporter.h"
#include "framework/JsonValue.h"

namespace Ovelin {

class ImportFrame;

namespace xmldom {
class Node;
}

// SafeInCloud XML export: labels become flat folders, cards become items of
// the template their field names suggest, with field histories and files.
class SafeInCloud : public DefaultImporter {
public:
    static TemplateTable templates();
    std::string Parse(const std::string& path, const std::string& cardType) override;

    // Field names -> {template id, category}, by how many of each template's
    // field names occur in them.
    std::pair<std::string, std::string> detectTemplate(const std::vector<std::string>& names) const;

private:
    struct Folder {
        std::string uuid;
        std::string title;
    };
    static bool isValidItem(xmldom::Node& card);
    JsonValue card(xmldom::Node& card, ImportFrame& frame);
    std::string typeOfField(const xmldom::Node& field, const std::string& category) const;
    JsonArray fields(xmldom::Node& card, const std::string& templateId, const std::string& category,
                     ImportFrame& frame);
    static JsonArray history(const xmldom::Node& field);
    static JsonArray attachments(xmldom::Node& card);

    std::map<std::string, Folder, std::less<>> folders_;
};

} // namespace Ovelin
