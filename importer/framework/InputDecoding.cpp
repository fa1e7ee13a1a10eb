#include "framework/InputDecoding.h"

#include <stdexcept>

#include <re2/re2.h>

#include "framework/ImportFailure.h"

namespace Ovelin {

CsvInput::CsvInput(std::unique_ptr<InputFile> file, bool utf16, bool bigEndian, CsvReader::Options options)
    : file_(std::move(file)) {
    ByteSource* source = file_.get();
    if (utf16) {
        utf16_ = std::make_unique<Utf16Source>(*file_, bigEndian);
        source = utf16_.get();
    }
    reader_ = std::make_unique<CsvReader>(*source, options);
}

namespace utils {

Encoding SniffEncoding(InputFile& file) {
    std::string head = file.readUpTo(512);
    if (head.empty())
        throw EndOfFileFailure();
    file.rewind();
    if (head.size() >= 2) {
        auto b0 = static_cast<unsigned char>(head[0]), b1 = static_cast<unsigned char>(head[1]);
        if (b0 == 0xFF && b1 == 0xFE)
            return Encoding::Utf16LE;
        if (b0 == 0xFE && b1 == 0xFF)
            return Encoding::Utf16BE;
    }
    return Encoding::Bytes;
}

std::unique_ptr<CsvInput> DecodingCsv(std::unique_ptr<InputFile> file) {
    return DecodingCsv(std::move(file), CsvReader::Options{});
}

std::unique_ptr<CsvInput> DecodingCsv(std::unique_ptr<InputFile> file, CsvReader::Options options) {
    Encoding enc = SniffEncoding(*file);
    return std::make_unique<CsvInput>(std::move(file), enc != Encoding::Bytes, enc == Encoding::Utf16BE,
                                      options);
}

std::vector<CsvRecord> ReadAllCsv(const std::string& path) {
    return DecodingCsv(InputFile::open(path))->readAll();
}

CsvTable MakeCsvTable(std::vector<CsvRecord> records, bool dedupHeader) {
    if (records.empty())
        throw std::out_of_range("index out of range [0] with length 0");
    CsvTable table;
    table.header = std::make_shared<const CsvHeader>(dedupHeader ? DedupHeader(records[0]) : records[0]);
    table.rows.reserve(records.size() - 1);
    for (std::size_t i = 1; i < records.size(); ++i)
        table.rows.emplace_back(table.header, std::move(records[i]));
    return table;
}

CsvTable ReadCsvTable(const std::string& path, bool dedupHeader) {
    return MakeCsvTable(ReadAllCsv(path), dedupHeader);
}

std::vector<TolerantRecord> ReadTolerantCsv(const std::string& path) {
    auto file = InputFile::open(path);
    std::string head = file->readUpTo(3);
    if (head.empty())
        throw EndOfFileFailure();
    if (head.size() < 3)
        throw EndOfFileFailure("unexpected EOF");
    if (head != "\xEF\xBB\xBF")
        file->rewind();
    CsvReader reader(*file);
    std::vector<TolerantRecord> records;
    TolerantRecord rec;
    std::optional<CsvParseError> fault;
    try {
        while (reader.readTolerant(rec.fields, fault)) {
            rec.quoteFault = fault && fault->kind() != CsvParseError::Kind::FieldCount;
            records.push_back(std::move(rec));
            rec = TolerantRecord{};
        }
    } catch (const ReadFailure&) {
        // Keep what was read before the failure.
    }
    return records;
}

std::string DecodeHtmlXML(const std::string& path) {
    auto file = InputFile::open(path);
    Encoding enc = SniffEncoding(*file);
    std::string bytes = file->readAll();
    if (enc == Encoding::Bytes)
        return bytes;
    std::string text = decodeUtf16(bytes, enc == Encoding::Utf16BE);
    static const RE2 encodingAttr(R"re(encoding=".*")re");
    RE2::GlobalReplace(&text, encodingAttr, R"(encoding="utf-8")");
    return text;
}

std::string DecodeBytesToString(const std::string& path) {
    return DecodeHtmlXML(path);
}

} // namespace utils

} // namespace Ovelin
