#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/CsvReader.h"
#include "framework/InputFile.h"
#include "framework/RowTable.h"

namespace Ovelin {

// A CSV reader together with the file and decoder it reads from.
class CsvInput {
public:
    CsvInput(std::unique_ptr<InputFile> file, bool utf16, bool bigEndian, CsvReader::Options options);
    CsvReader& reader() { return *reader_; }
    std::vector<CsvRecord> readAll() { return reader_->readAll(); }

private:
    std::unique_ptr<InputFile> file_;
    std::unique_ptr<Utf16Source> utf16_;
    std::unique_ptr<CsvReader> reader_;
};

namespace utils {

enum class Encoding { Bytes, Utf16LE, Utf16BE };

// Reads the first 512 bytes of an open file and puts the read position back to the start. UTF-16 is
// recognised by its byte-order mark only; anything else (a UTF-8 mark included) stays bytes. An
// empty file throws EndOfFileFailure.
Encoding SniffEncoding(InputFile& file);

// The CSV reader of an opened export: UTF-16 decoded to UTF-8 (mark dropped), "," between fields,
// strict quotes, the first record fixing the field count, a UTF-8 mark left in front of the first
// field. Throws EndOfFileFailure for an empty file.
std::unique_ptr<CsvInput> DecodingCsv(std::unique_ptr<InputFile> file);
std::unique_ptr<CsvInput> DecodingCsv(std::unique_ptr<InputFile> file, CsvReader::Options options);

// Opens path and reads every record through DecodingCsv; every failure throws.
std::vector<CsvRecord> ReadAllCsv(const std::string& path);

// A CSV export with a header: the (optionally de-duplicated) header and one RowTable per later
// record. A file without any record throws std::out_of_range (there is no header to read).
struct CsvTable {
    std::shared_ptr<const CsvHeader> header;
    std::vector<RowTable> rows;
};
CsvTable ReadCsvTable(const std::string& path, bool dedupHeader = true);
// The same from records already read.
CsvTable MakeCsvTable(std::vector<CsvRecord> records, bool dedupHeader = true);

// A record read without stopping at faults: a record with a quoting fault holds the fields read
// before the fault and is flagged; a record with another field count is taken whole.
struct TolerantRecord {
    CsvRecord fields;
    bool quoteFault = false;
};
// Reads a UTF-8 CSV export (a leading byte-order mark skipped, no other decoding) to its end,
// taking faulty records as they come; a read error ends the reading with the records so far.
// A file shorter than three bytes throws EndOfFileFailure.
std::vector<TolerantRecord> ReadTolerantCsv(const std::string& path);

// The whole file as UTF-8 bytes: UTF-16 is decoded and its XML declaration's encoding attribute,
// up to the last double quote of that line, rewritten to encoding="utf-8"; other files come back
// byte for byte. Throws when the file cannot be opened or read, or is empty.
std::string DecodeHtmlXML(const std::string& path);
// DecodeHtmlXML as text.
std::string DecodeBytesToString(const std::string& path);

} // namespace utils

} // namespace Ovelin
