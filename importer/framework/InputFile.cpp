#include "framework/InputFile.h"

#include <cerrno>
#include <cstring>

#include "framework/ImportFailure.h"
#include "framework/Utf8.h"

namespace Ovelin {

std::unique_ptr<InputFile> InputFile::open(const std::string& path) {
    errno = 0;
    std::FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (!f)
        throw FileOpenFailure(path, path.empty() ? ENOENT : errno);
    return std::unique_ptr<InputFile>(new InputFile(path, f));
}

std::size_t InputFile::read(char* buf, std::size_t n) {
    std::size_t got = std::fread(buf, 1, n, file_.get());
    if (got < n && std::ferror(file_.get()))
        throw ReadFailure(path_, errno ? errno : EIO);
    return got;
}

std::string InputFile::readUpTo(std::size_t n) {
    std::string out(n, '\0');
    std::size_t total = 0;
    while (total < n) {
        std::size_t got = read(out.data() + total, n - total);
        if (got == 0)
            break;
        total += got;
    }
    out.resize(total);
    return out;
}

std::string InputFile::readAll() {
    std::string out;
    char buf[65536];
    for (;;) {
        std::size_t got = read(buf, sizeof buf);
        if (got == 0)
            break;
        out.append(buf, got);
    }
    return out;
}

void InputFile::rewind() {
    std::clearerr(file_.get());
    std::fseek(file_.get(), 0, SEEK_SET);
}

std::size_t MemorySource::read(char* buf, std::size_t n) {
    std::size_t take = std::min(n, data_.size() - pos_);
    std::memcpy(buf, data_.data() + pos_, take);
    pos_ += take;
    return take;
}

bool Utf16Source::fill() {
    if (innerDone_)
        return false;
    // Keep a byte left over from the last block in front of the next one.
    std::size_t keep = inLen_ - inPos_;
    if (keep)
        std::memmove(in_, in_ + inPos_, keep);
    inLen_ = keep;
    inPos_ = 0;
    std::size_t got = inner_.read(in_ + inLen_, sizeof in_ - inLen_);
    if (got == 0)
        innerDone_ = true;
    inLen_ += got;
    return got > 0;
}

int Utf16Source::nextUnit() {
    while (inLen_ - inPos_ < 2) {
        if (!fill()) {
            if (inLen_ - inPos_ == 1) {
                inPos_ = inLen_;
                return -2;
            }
            return -1;
        }
    }
    auto b0 = static_cast<unsigned char>(in_[inPos_]);
    auto b1 = static_cast<unsigned char>(in_[inPos_ + 1]);
    inPos_ += 2;
    return bigEndian_ ? (b0 << 8 | b1) : (b1 << 8 | b0);
}

std::size_t Utf16Source::read(char* buf, std::size_t n) {
    while (pendingPos_ >= pending_.size()) {
        pending_.clear();
        pendingPos_ = 0;
        // Decode one block of units into pending_.
        for (int produced = 0; produced < 2048; ++produced) {
            int u = heldUnit_ >= 0 ? heldUnit_ : nextUnit();
            heldUnit_ = -1;
            if (u == -1)
                break;
            if (u == -2) {
                Utf8::append(Utf8::kReplacement, pending_);
                break;
            }
            if (!started_) {
                started_ = true;
                if (u == 0xFEFF)
                    continue;
                if (u == 0xFFFE) { // the mark in the other byte order
                    bigEndian_ = !bigEndian_;
                    continue;
                }
            }
            if (u >= 0xD800 && u <= 0xDBFF) {
                int lo = nextUnit();
                if (lo >= 0xDC00 && lo <= 0xDFFF) {
                    Utf8::append(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00), pending_);
                } else {
                    Utf8::append(Utf8::kReplacement, pending_);
                    if (lo >= 0)
                        heldUnit_ = lo;
                    else if (lo == -2)
                        Utf8::append(Utf8::kReplacement, pending_);
                }
            } else if (u >= 0xDC00 && u <= 0xDFFF) {
                Utf8::append(Utf8::kReplacement, pending_);
            } else {
                Utf8::append(static_cast<char32_t>(u), pending_);
            }
        }
        if (pending_.empty())
            return 0;
    }
    std::size_t take = std::min(n, pending_.size() - pendingPos_);
    std::memcpy(buf, pending_.data() + pendingPos_, take);
    pendingPos_ += take;
    return take;
}

std::string decodeUtf16(std::string_view bytes, bool bigEndian) {
    MemorySource mem{std::string(bytes)};
    Utf16Source src(mem, bigEndian);
    std::string out;
    char buf[4096];
    for (;;) {
        std::size_t got = src.read(buf, sizeof buf);
        if (got == 0)
            break;
        out.append(buf, got);
    }
    return out;
}

} // namespace Ovelin
