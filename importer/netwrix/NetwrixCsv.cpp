#include "netwrix/NetwrixCsv.h"

#include <algorithm>
#include <cstdlib>

#include "framework/Text.h"
#include "framework/Utf8.h"

namespace Ovelin::NetwrixCsv {

char detectSeparator(std::string_view line) {
    long quotes = std::count(line.begin(), line.end(), '"');
    if (quotes < 2)
        return ',';
    long pairs = quotes / 2;
    long commas = std::labs(static_cast<long>(std::count(line.begin(), line.end(), ',')) + 1 - pairs);
    long semicolons = std::labs(static_cast<long>(std::count(line.begin(), line.end(), ';')) + 1 - pairs);
    return semicolons < commas ? ';' : ',';
}

namespace {

const std::string kBom = "\xEF\xBB\xBF";

void finishRow(std::vector<std::string>& row, std::vector<std::vector<std::string>>& rows) {
    bool any = false;
    for (auto& f : row) {
        std::string trimmed(Text::trimSpace(f));
        if (trimmed.starts_with(kBom))
            trimmed.erase(0, kBom.size());
        f = std::move(trimmed);
        any = any || !f.empty();
    }
    if (any)
        rows.push_back(std::move(row));
    row.clear();
}

} // namespace

std::vector<std::vector<std::string>> parseCSVContent(std::string_view raw, char sep) {
    if (raw.starts_with(kBom))
        raw.remove_prefix(kBom.size());
    // Every multi-byte character is made of bytes >= 0x80, so after making the text valid UTF-8
    // the ASCII quote, separator and line ends can be found byte by byte.
    std::string text = Utf8::toValid(raw);
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (!quoted && c == sep) {
            row.push_back(std::move(field));
            field.clear();
        } else if (!quoted && (c == '\n' || c == '\r')) {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            row.push_back(std::move(field));
            field.clear();
            finishRow(row, rows);
        } else {
            field += c;
        }
    }
    if (!field.empty() || !row.empty()) {
        row.push_back(std::move(field));
        finishRow(row, rows);
    }
    return rows;
}

} // namespace Ovelin::NetwrixCsv
