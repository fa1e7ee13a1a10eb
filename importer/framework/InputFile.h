#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace Ovelin {

// A stream of bytes that the CSV reader pulls from. read() returns 0 at the end of the input and
// throws ReadFailure when the input cannot be read.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::size_t read(char* buf, std::size_t n) = 0;
};

// An input file opened for reading only; closed when the object goes away (close errors ignored).
class InputFile : public ByteSource {
public:
    // Throws FileOpenFailure when the file cannot be opened.
    static std::unique_ptr<InputFile> open(const std::string& path);

    std::size_t read(char* buf, std::size_t n) override;
    // Reads up to n bytes, fewer only at the end of the file.
    std::string readUpTo(std::size_t n);
    std::string readAll();
    void rewind();
    const std::string& path() const { return path_; }

private:
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    InputFile(std::string path, std::FILE* f) : path_(std::move(path)), file_(f) {}
    std::string path_;
    std::unique_ptr<std::FILE, Closer> file_;
};

// Bytes held in memory (tests and in-memory decoding).
class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::string data) : data_(std::move(data)) {}
    std::size_t read(char* buf, std::size_t n) override;

private:
    std::string data_;
    std::size_t pos_ = 0;
};

// Decodes UTF-16 from another source into UTF-8. A byte-order mark at the start decides the byte
// order and is dropped; without one the given order holds. Unpaired surrogates and a lone last
// byte come out as U+FFFD.
class Utf16Source : public ByteSource {
public:
    Utf16Source(ByteSource& inner, bool bigEndian) : inner_(inner), bigEndian_(bigEndian) {}
    std::size_t read(char* buf, std::size_t n) override;

private:
    bool fill();
    int nextUnit(); // -1 at the end, -2 for a lone last byte
    ByteSource& inner_;
    bool bigEndian_;
    bool started_ = false;
    char in_[4096];
    std::size_t inLen_ = 0, inPos_ = 0;
    bool innerDone_ = false;
    std::string pending_;
    std::size_t pendingPos_ = 0;
    int heldUnit_ = -1;
};

// The whole of a UTF-16 text (byte-order mark honoured and dropped) as UTF-8.
std::string decodeUtf16(std::string_view bytes, bool bigEndian);

} // namespace Ovelin
