#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/ImportFailure.h"
#include "framework/InputFile.h"

namespace Ovelin {

using CsvRecord = std::vector<std::string>;

// A record the CSV reader could not read as written. Its details carry where it went wrong:
// {"StartLine", "Line", "Column", "Err": {}} (lines and columns counted from 1, columns in bytes).
class CsvParseError : public ImportFailure {
public:
    enum class Kind { BareQuote, Quote, FieldCount };
    CsvParseError(Kind kind, std::int64_t startLine, std::int64_t line, std::int64_t column);
    JsonValue details() const override;
    Kind kind() const { return kind_; }
    std::int64_t startLine() const { return startLine_; }
    std::int64_t line() const { return line_; }
    std::int64_t column() const { return column_; }

private:
    Kind kind_;
    std::int64_t startLine_, line_, column_;
};

// Our CSV reader. Records are split at the separator; a field that begins with a double quote is
// quoted and may hold separators, line breaks and doubled quotes (one quote each). CR LF counts as
// one line break, also inside quotes; empty lines are skipped; no white space is trimmed.
// Without lazy quotes, a quote inside an unquoted field, a quote inside a quoted field that is
// neither doubled nor followed by the separator or the line end, and an unterminated quoted field
// are errors. With lazy quotes such quotes are taken as text.
class CsvReader {
public:
    struct Options {
        char separator = ',';
        bool lazyQuotes = false;
        // 0: the first record fixes the count; > 0: every record must have it; < 0: any count.
        int fieldsPerRecord = 0;
    };

    CsvReader(ByteSource& source, Options options);
    explicit CsvReader(ByteSource& source) : CsvReader(source, Options{}) {}

    // Reads the next record; false at the end of the input. A faulty record throws CsvParseError;
    // reading may go on after it with the line that follows the fault.
    bool read(CsvRecord& record);
    // Like read(), but a faulty record comes back with the fields read before the fault (all of
    // them for a field-count error) and the fault in `fault` instead of a throw.
    bool readTolerant(CsvRecord& record, std::optional<CsvParseError>& fault);
    // Every record; the first faulty one throws.
    std::vector<CsvRecord> readAll();

private:
    bool readLine();
    bool readRecord(CsvRecord& record, std::optional<CsvParseError>& fault);

    ByteSource& source_;
    Options options_;
    std::string line_;
    std::int64_t lineNumber_ = 0;
    char buf_[4096];
    std::size_t bufLen_ = 0, bufPos_ = 0;
    bool eof_ = false;
    std::string field_;
};

} // namespace Ovelin
