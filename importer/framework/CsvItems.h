#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/JsonValue.h"
#include "framework/RowTable.h"
#include "framework/TemplateTable.h"

namespace Ovelin {

class DefaultImporter;
class ImportFrame;

// What the CSV formats that turn one row into one item share: the guarded loop over the rows and
// the login fields taken column by column.
class CsvItems {
public:
    enum class Release { Keep, EachRow };
    // One guarded item per row, numbered from 1 in file order and logged under titleOf(row). With
    // Release::EachRow a row's cells are freed as soon as it has been converted, so a large export
    // is not held twice.
    static void convertRows(ImportFrame& frame, std::vector<RowTable>& rows,
                            const std::function<std::string(const RowTable&)>& titleOf,
                            const std::function<JsonValue(const RowTable&)>& card, Release release = Release::Keep);
    // The row's first cell; "" for a row without cells.
    static std::string firstCell(const RowTable& row);

    enum class Labels { AsWritten, TitleCase };
    // One field per distinct column in header order, columns for which skipped says so left out:
    // the cell, the field type of the column and the uid rule against login under the column's
    // label. currentField names the label of the column being read.
    static JsonArray columnFields(const DefaultImporter& importer, const RowTable& row, const TemplateRecord* login,
                                  std::string& currentField, Labels labels,
                                  const std::function<bool(const std::string&)>& skipped = {});
};

} // namespace Ovelin
