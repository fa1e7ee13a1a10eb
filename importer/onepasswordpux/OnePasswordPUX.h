#pragma once

#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "formatframe/SourceJson.h"
#include "framework/DefaultImporter.h"
#include "framework/FolderTable.h"
#include "framework/JsonValue.h"

namespace Ovelin {

// 1Password 1PUX export. The path names either the unpacked export's "export.data" document, with
// the export's files in the "files" folder beside it, or the export archive itself.
class OnePasswordPUX : public DefaultImporter {
public:
    static TemplateTable templates();

    std::string Parse(const std::string& path, const std::string& cardType) override;

    // (found, template id, category) of a category identifier; remembers the category for the
    // uid lookups of the item being converted.
    std::tuple<bool, std::string, std::string> getTemplate(const std::string& categoryUuid);
    // (found, uid) of a label in a category.
    std::pair<bool, std::string> getFieldUid(const std::string& label, const std::string& categoryUuid) const;

private:
    JsonValue formatData(const Json& item, std::string& label);
    JsonObject getItemDetails(const Json& details, const Json& overview, std::string& label);
    JsonArray getLoginFields(const Json& loginFields, const JsonArray& history, std::string& label) const;
    JsonArray getItemUrls(const Json& urls, std::string& label) const;
    void getItemTags(const Json& tags);
    JsonArray getAttachment(const std::string& documentId) const;
    // Field records and attachment records of the item's sections.
    std::pair<JsonArray, JsonArray> getSectionFields(const Json& sections, std::string& label) const;

    void securityFields(const Json& fields, JsonArray& out, int& unnamed) const;
    void sectionField(const Json& field, JsonArray& out, JsonArray& attachments, int& unnamed) const;
    void sshKeyFields(const Json& sshKey, JsonArray& out, int& unnamed) const;

    std::string cardType_;                // category of the item being converted; "" when it has no template
    std::string fileDir_;
    FolderTable folders_; // tag -> folder
};

} // namespace Ovelin
