#include "framework/CsvReader.h"

#include <cstring>

namespace Ovelin {

namespace {

std::string describe(CsvParseError::Kind kind, std::int64_t startLine, std::int64_t line,
                     std::int64_t column) {
    if (kind == CsvParseError::Kind::FieldCount)
        return "record on line " + std::to_string(line) + ": wrong number of fields";
    std::string what = kind == CsvParseError::Kind::BareQuote ? "bare \" in non-quoted field"
                                                              : "extraneous or missing \" in quoted field";
    std::string where = "parse error on line " + std::to_string(line) + ", column " + std::to_string(column);
    if (startLine != line)
        where = "record on line " + std::to_string(startLine) + "; " + where;
    return where + ": " + what;
}

// Length of the line break at the end of the line ("\n" after CR LF was folded), 0 or 1.
std::size_t lengthNL(std::string_view s) {
    return !s.empty() && s.back() == '\n' ? 1 : 0;
}

} // namespace

CsvParseError::CsvParseError(Kind kind, std::int64_t startLine, std::int64_t line, std::int64_t column)
    : ImportFailure(describe(kind, startLine, line, column)), kind_(kind), startLine_(startLine), line_(line),
      column_(column) {}

JsonValue CsvParseError::details() const {
    JsonOrderedObject o;
    o.members.emplace_back("StartLine", startLine_);
    o.members.emplace_back("Line", line_);
    o.members.emplace_back("Column", column_);
    o.members.emplace_back("Err", JsonValue::object());
    return JsonValue(std::move(o));
}

CsvReader::CsvReader(ByteSource& source, Options options) : source_(source), options_(options) {}

bool CsvReader::readLine() {
    line_.clear();
    for (;;) {
        if (bufPos_ == bufLen_) {
            if (eof_)
                break;
            bufLen_ = source_.read(buf_, sizeof buf_);
            bufPos_ = 0;
            if (bufLen_ == 0) {
                eof_ = true;
                break;
            }
        }
        const char* start = buf_ + bufPos_;
        const void* nl = std::memchr(start, '\n', bufLen_ - bufPos_);
        if (nl) {
            std::size_t n = static_cast<const char*>(nl) - start + 1;
            line_.append(start, n);
            bufPos_ += n;
            break;
        }
        line_.append(start, bufLen_ - bufPos_);
        bufPos_ = bufLen_;
    }
    if (line_.empty())
        return false;
    ++lineNumber_;
    std::size_t n = line_.size();
    if (n >= 2 && line_[n - 2] == '\r' && line_[n - 1] == '\n') {
        line_.erase(n - 2, 1);
    } else if (line_[n - 1] == '\r' && eof_ && bufPos_ == bufLen_) {
        line_.pop_back(); // a carriage return right before the end of the input is no content
    }
    return true;
}

bool CsvReader::readRecord(CsvRecord& record, std::optional<CsvParseError>& fault) {
    record.clear();
    fault.reset();
    // Skip empty lines.
    for (;;) {
        if (!readLine())
            return false;
        if (lengthNL(line_) != line_.size())
            break;
    }
    const char sep = options_.separator;
    const std::int64_t recLine = lineNumber_;
    std::string_view line = line_;
    std::int64_t col = 1; // 1-based byte column of line.front() within the current physical line
    bool done = false;
    while (!done && !fault) {
        if (line.empty() || line.front() != '"') {
            // Unquoted field.
            std::size_t i = line.find(sep);
            std::string_view field = i == std::string_view::npos
                                         ? line.substr(0, line.size() - lengthNL(line))
                                         : line.substr(0, i);
            if (!options_.lazyQuotes) {
                std::size_t j = field.find('"');
                if (j != std::string_view::npos) {
                    fault.emplace(CsvParseError::Kind::BareQuote, recLine, lineNumber_,
                                  col + std::int64_t(j));
                    break;
                }
            }
            record.emplace_back(field);
            if (i != std::string_view::npos) {
                line.remove_prefix(i + 1);
                col += std::int64_t(i) + 1;
                continue;
            }
            done = true;
            continue;
        }
        // Quoted field.
        field_.clear();
        line.remove_prefix(1);
        col += 1;
        for (;;) {
            std::size_t i = line.find('"');
            if (i != std::string_view::npos) {
                field_.append(line.substr(0, i));
                line.remove_prefix(i + 1);
                col += std::int64_t(i) + 1;
                if (!line.empty() && line.front() == '"') {
                    field_ += '"';
                    line.remove_prefix(1);
                    col += 1;
                } else if (!line.empty() && line.front() == sep) {
                    line.remove_prefix(1);
                    col += 1;
                    record.push_back(field_);
                    break;
                } else if (lengthNL(line) == line.size()) {
                    record.push_back(field_);
                    done = true;
                    break;
                } else if (options_.lazyQuotes) {
                    field_ += '"';
                } else {
                    fault.emplace(CsvParseError::Kind::Quote, recLine, lineNumber_, col - 1);
                    break;
                }
            } else if (!line.empty()) {
                // The field goes on on the next line.
                field_.append(line);
                if (!readLine()) {
                    if (!options_.lazyQuotes) {
                        fault.emplace(CsvParseError::Kind::Quote, recLine, lineNumber_,
                                      col + std::int64_t(line.size()));
                        break;
                    }
                    record.push_back(field_);
                    done = true;
                    break;
                }
                line = line_;
                col = 1;
            } else {
                // The input ended inside the quotes.
                if (!options_.lazyQuotes) {
                    fault.emplace(CsvParseError::Kind::Quote, recLine, lineNumber_, col);
                    break;
                }
                record.push_back(field_);
                done = true;
                break;
            }
        }
    }
    if (options_.fieldsPerRecord > 0) {
        if (!fault && static_cast<int>(record.size()) != options_.fieldsPerRecord)
            fault.emplace(CsvParseError::Kind::FieldCount, recLine, recLine, 1);
    } else if (options_.fieldsPerRecord == 0) {
        options_.fieldsPerRecord = static_cast<int>(record.size());
    }
    return true;
}

bool CsvReader::read(CsvRecord& record) {
    std::optional<CsvParseError> fault;
    bool got = readRecord(record, fault);
    if (fault)
        throw *fault;
    return got;
}

bool CsvReader::readTolerant(CsvRecord& record, std::optional<CsvParseError>& fault) {
    return readRecord(record, fault);
}

std::vector<CsvRecord> CsvReader::readAll() {
    std::vector<CsvRecord> records;
    CsvRecord record;
    while (read(record))
        records.push_back(std::move(record));
    return records;
}

} // namespace Ovelin
