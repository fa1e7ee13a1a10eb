#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "framework/CsvReader.h"

namespace Ovelin {

// The column names of a CSV header, indexed once for all rows.
class CsvHeader {
public:
    explicit CsvHeader(std::vector<std::string> names);
    const std::vector<std::string>& names() const { return names_; }
    // Distinct names in the order of their first column.
    const std::vector<std::string>& distinctNames() const { return distinct_; }
    // Column positions of a name, ascending; nullptr when the header lacks it.
    const std::vector<std::size_t>* positions(std::string_view name) const;
    bool has(std::string_view name) const { return positions(name) != nullptr; }

private:
    std::vector<std::string> names_;
    std::vector<std::string> distinct_;
    std::unordered_map<std::string, std::vector<std::size_t>> index_;
};

// One data row seen as a table from column name to cell. A row holds a column when it has a cell
// at one of the column's positions; where a name repeats, the cell of its last column wins.
class RowTable {
public:
    RowTable(std::shared_ptr<const CsvHeader> header, CsvRecord cells);

    // The cell of a column, or nullptr when the row lacks the column.
    const std::string* find(std::string_view name) const;
    // The cell of a column; "" when the row lacks it.
    const std::string& get(std::string_view name) const;
    bool has(std::string_view name) const { return find(name) != nullptr; }
    // Sets (or adds) a value under a name for the rest of this row's life.
    void set(const std::string& name, std::string value);

    // Frees the cells once the row has been turned into an item.
    void release() {
        CsvRecord().swap(cells_);
        overrides_.clear();
    }

    const CsvHeader& header() const { return *header_; }
    const CsvRecord& cells() const { return cells_; }

private:
    std::shared_ptr<const CsvHeader> header_;
    CsvRecord cells_;
    std::vector<std::pair<std::string, std::string>> overrides_;
};

namespace utils {

// Header clean-up: from left to right, a name already seen k times becomes "name(k)"; names made
// this way are not counted themselves. ["url","url","url"] -> ["url","url(1)","url(2)"].
std::vector<std::string> DedupHeader(const std::vector<std::string>& header);

} // namespace utils

} // namespace Ovelin
