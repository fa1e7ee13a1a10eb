#pragma once

#include <optional>
#include <string>
#include <utility>

#include "framework/DefaultImporter.h"
#include "framework/RowTable.h"

namespace Ovelin {

// CSV export of LastPass: url, username, password, totp, extra, name, grouping, fav. A row is a
// login, a plain secure note (url "http://sn") or a typed secure note whose "extra" cell holds
// "NoteType:<type>" and then one "Key:Value" line per field.
class LastPass : public DefaultImporter {
public:
    static TemplateTable templates();
    std::string Parse(const std::string& path, const std::string& cardType) override;

private:
    struct Template {
        std::string id;
        std::string category;
    };
    JsonValue card(const RowTable& row, std::string& currentField);
    // Sets cardType_ for the row; no template for a typed note of an unknown type.
    std::optional<Template> templateOf(const std::string& extra, const std::string& url);
    std::optional<Template> noteTemplate(const std::string& extra);
    JsonArray fields(const RowTable& row, std::string& currentField) const;
    void noteFields(const std::string& note, JsonArray& list) const;
    std::string cardNote(const std::string& extra) const;
    std::string fieldType(const std::string& label) const;
    const TemplateRecord* cardRecord() const;

    std::string cardType_;
    FolderTable folders_;
};

} // namespace Ovelin
