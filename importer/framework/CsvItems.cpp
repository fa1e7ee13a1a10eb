#include "framework/CsvItems.h"

#include "framework/DefaultImporter.h"
#include "framework/ImportFrame.h"
#include "framework/Text.h"
#include "framework/ValueHelpers.h"

namespace Ovelin {

void CsvItems::convertRows(ImportFrame& frame, std::vector<RowTable>& rows,
                           const std::function<std::string(const RowTable&)>& titleOf,
                           const std::function<JsonValue(const RowTable&)>& card, Release release) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        RowTable& row = rows[i];
        frame.item({titleOf(row), static_cast<std::int64_t>(i) + 1}, [&] { return card(row); });
        if (release == Release::EachRow)
            row.release();
    }
}

std::string CsvItems::firstCell(const RowTable& row) {
    return row.cells().empty() ? std::string() : row.cells()[0];
}

JsonArray CsvItems::columnFields(const DefaultImporter& importer, const RowTable& row, const TemplateRecord* login,
                                 std::string& currentField, Labels labels,
                                 const std::function<bool(const std::string&)>& skipped) {
    JsonArray fields;
    for (const auto& column : row.header().distinctNames()) {
        if (skipped && skipped(column))
            continue;
        std::string label = labels == Labels::TitleCase ? Text::titleCase(column) : column;
        currentField = label;
        JsonObject field;
        field["value"] = row.get(column);
        field["type"] = importer.FieldType(column);
        utils::ApplyUidRule(field, fields, login, column, label);
        fields.emplace_back(std::move(field));
    }
    return fields;
}

} // namespace Ovelin
