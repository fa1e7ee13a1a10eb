#pragma once

#include <optional>
#include <string>
#include <utility>

#include "framework/DefaultImporter.h"
#include "framework/RowTable.h"

namespace Ovelin {

// CSV export of 1Password. Two header layouts: the fixed nine-column login layout
// (Title,Url,Username,Password,OTPAuth,Favorite,Archived,Tags,Notes) and the older free layout whose
// rows are matched to one of our templates by their "Type" cell or by the labels they fill.
class OnePasswordCSV : public DefaultImporter {
public:
    static TemplateTable templates();
    std::string Parse(const std::string& path, const std::string& cardType) override;

    // Removes the "{(" / ")}" wrapping and line feeds 1Password puts around tags, then white space.
    static std::string trim(std::string_view tag);
    // The part between the first ":" and the next one; the text itself when it has no ":".
    static std::string fixFieldLabel(std::string_view text);
    // The part before the first blank ("2024-01-31 10:00" -> "2024-01-31").
    static std::string removeTimeFromDate(std::string_view text);

private:
    JsonValue card(const RowTable& row, std::string& currentField);
    JsonArray NewFormatfields(const RowTable& row, std::string& currentField) const;
    // Old layout: chooses the template of a row and sets cardType_.
    std::pair<std::string, std::string> templateOf(const RowTable& row);
    JsonArray fields(const RowTable& row, std::string& currentField) const;
    std::pair<bool, std::string> fieldUid(const std::string& label, const std::string& cardType) const;
    std::string fieldType(const std::string& label) const { return FieldType(label); }
    static std::string cardTitle(const RowTable& row);
    static std::optional<std::string> cardNote(const RowTable& row);
    JsonArray folderIds(const std::string& tagCell) const;
    static std::string tagCellOf(const RowTable& row);

    std::string cardType_;
    FolderTable folders_;
    bool newLayout_ = false;
};

} // namespace Ovelin
