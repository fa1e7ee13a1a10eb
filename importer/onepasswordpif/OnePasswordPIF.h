#pragma once

#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "formatframe/SourceJson.h"
#include "framework/DefaultImporter.h"
#include "framework/JsonValue.h"

namespace Ovelin {

// 1Password Interchange Format: one JSON record per line with "***" marker lines between them,
// attachments in an "attachments" folder beside the file (one sub-folder per record uuid).
class OnePasswordPIF : public DefaultImporter {
public:
    static TemplateTable templates();

    std::string Parse(const std::string& path, const std::string& cardType) override;

    // (found, template id, category) of a record type; remembers the type for the uid lookups of
    // the record being converted.
    std::tuple<bool, std::string, std::string> templateOf(const std::string& typeName);
    // (found, uid) of a field name in a record type.
    std::pair<bool, std::string> fieldUid(const std::string& name, const std::string& cardType) const;

private:
    struct Folder {
        std::string title;
        std::string uuid;
        std::string puuid;
    };

    void foldersDic(const std::vector<std::string_view>& lines);
    JsonValue card(const Json& record, bool trashed, std::string& label);
    JsonArray getAttachment(const std::string& uuid) const;

    JsonArray fields(const Json& secureContents, std::string& label) const;
    JsonArray webFormFields(const Json& list, JsonArray& history, const JsonArray& result,
                            std::string& label) const;
    JsonArray urlFields(const Json& list, const JsonArray& result, std::string& label) const;
    JsonArray parseSection(const Json& sections, JsonArray history, std::string& label) const;

    std::string cardType_;
    std::string fileDir_;
    // Folder records of the export by uuid, and tag folders by tag, each in the order first met.
    std::vector<Folder> folderList_;
    std::map<std::string, std::size_t, std::less<>> folderIndex_;
    std::vector<Folder> tagList_;
    std::map<std::string, std::size_t, std::less<>> tagIndex_;
};

} // namespace Ovelin
