#include "security/SecureMemory.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace Ovelin::SecureMemory {

namespace {

struct Entry {
    std::uint64_t size;
    bool pinned;
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<const void*, Entry> blocks;
};

// Never destroyed: secure blocks may be released by static destructors that
// run after this translation unit's own statics are gone.
Registry& registry() {
    static Registry* instance = new Registry;
    return *instance;
}

std::atomic<ReleaseObserver> releaseObserver{nullptr};

// A store the compiler cannot drop even though the block is freed right after.
void volatileZero(void* pointer, std::size_t length) {
    auto* p = static_cast<volatile unsigned char*>(pointer);
    for (std::size_t i = 0; i < length; ++i)
        p[i] = 0;
}

} // namespace

void* allocate(std::uint64_t size, bool pin) {
    if (size == 0 || size > SIZE_MAX)
        throw std::runtime_error("Unable to allocate memory");
    void* block = std::malloc(static_cast<std::size_t>(size));
    if (!block)
        throw std::runtime_error("Unable to allocate memory");
    std::memset(block, 0, static_cast<std::size_t>(size));
    if (pin) {
        // Pinning can fail under RLIMIT_MEMLOCK; the block is still usable and
        // is unlocked on release either way.
        (void)::mlock(block, static_cast<std::size_t>(size));
    }
    Registry& r = registry();
    try {
        std::lock_guard<std::mutex> lock(r.mutex);
        r.blocks.emplace(block, Entry{size, pin});
    } catch (...) {
        if (pin)
            (void)::munlock(block, static_cast<std::size_t>(size));
        std::free(block);
        throw std::runtime_error("Unable to allocate memory");
    }
    return block;
}

void free(void* pointer) {
    if (!pointer)
        return;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.blocks.find(pointer);
    if (it != r.blocks.end()) {
        const Entry entry = it->second;
        volatileZero(pointer, static_cast<std::size_t>(entry.size));
        if (ReleaseObserver observer = releaseObserver.load())
            observer(static_cast<const unsigned char*>(pointer), entry.size, entry.pinned);
        if (entry.pinned)
            (void)::munlock(pointer, static_cast<std::size_t>(entry.size));
        r.blocks.erase(it);
    }
    std::free(pointer);
}

void wipe(void* pointer, std::size_t length) {
    if (!pointer || length == 0)
        return;
    volatileZero(pointer, length);
}

void zeroBytes(void* pointer, std::size_t length) {
    if (!pointer || length == 0)
        return;
    volatileZero(pointer, length);
}

BlockInfo blockInfo(const void* pointer) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.blocks.find(pointer);
    if (it == r.blocks.end())
        return {};
    return {true, it->second.size, it->second.pinned};
}

std::size_t liveBlockCount() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.blocks.size();
}

void setReleaseObserver(ReleaseObserver observer) {
    releaseObserver.store(observer);
}

std::unique_ptr<secure_string> makeSecureString(const char* text) {
    auto result = std::make_unique<secure_string>();
    result->reserve(kSecureStringCapacity);
    if (text)
        result->assign(text);
    return result;
}

std::unique_ptr<secure_string> makeSecureString(const char* bytes, std::size_t length) {
    auto result = std::make_unique<secure_string>();
    result->reserve(kSecureStringCapacity);
    if (bytes && length)
        result->assign(bytes, length);
    return result;
}

std::shared_ptr<secure_string> makeSharedSecureString(const char* text) {
    // String object and reference counter share one secure block.
    auto result = std::allocate_shared<secure_string>(secure_allocator<secure_string>());
    result->reserve(kSecureStringCapacity);
    if (text)
        result->assign(text);
    return result;
}

std::unique_ptr<secure_wstring> makeSecureWString(const char16_t* text) {
    auto result = std::make_unique<secure_wstring>();
    result->reserve(kSecureWStringCapacity);
    if (text)
        result->assign(text);
    return result;
}

std::unique_ptr<secure_wstring> toSecureWString(const std::unique_ptr<secure_string>& utf8) {
    auto result = makeSecureWString(nullptr);
    if (!utf8)
        return result;
    const auto* in = reinterpret_cast<const unsigned char*>(utf8->data());
    const std::size_t n = utf8->size();
    try {
        std::size_t i = 0;
        while (i < n) {
            const unsigned char lead = in[i];
            // A sequence cut off by the end of the text keeps its lead byte as
            // a Latin-1 unit rather than reading past the end.
            auto need = [&](std::size_t k) { return i + k <= n; };
            if (lead < 0x80) {
                result->push_back(lead);
                i += 1;
            } else if ((lead & 0xE0) == 0xC0 && need(2)) {
                result->push_back(static_cast<char16_t>(((lead & 0x1F) << 6) | (in[i + 1] & 0x3F)));
                i += 2;
            } else if ((lead & 0xF0) == 0xE0 && need(3)) {
                result->push_back(static_cast<char16_t>(((lead & 0x0F) << 12) | ((in[i + 1] & 0x3F) << 6) |
                                                        (in[i + 2] & 0x3F)));
                i += 3;
            } else if ((lead & 0xF8) == 0xF0 && need(4)) {
                std::uint32_t cp = ((lead & 0x07u) << 18) | ((in[i + 1] & 0x3Fu) << 12) |
                                   ((in[i + 2] & 0x3Fu) << 6) | (in[i + 3] & 0x3Fu);
                if (cp >= 0x10000 && cp <= 0x10FFFF) {
                    cp -= 0x10000;
                    result->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
                    result->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
                } else {
                    result->push_back(0xFFFD);
                }
                i += 4;
            } else {
                result->push_back(lead);
                i += 1;
            }
        }
    } catch (...) {
        result->clear();
    }
    return result;
}

std::unique_ptr<secure_string> toUtf8SecureString(const std::unique_ptr<secure_wstring>& utf16) {
    if (!utf16 || utf16->empty())
        return makeSecureString("");
    const std::size_t units = utf16->size();
    std::uint64_t size = 0;
    checkedMultiply(units, 4, size);
    checkedAdd(size, 1, size);
    auto* out = static_cast<unsigned char*>(allocate(size, false));
    std::size_t o = 0;
    for (std::size_t i = 0; i < units; ++i) {
        const std::uint32_t u = (*utf16)[i];
        if (u < 0x80) {
            out[o++] = static_cast<unsigned char>(u);
        } else if (u < 0x800) {
            out[o++] = static_cast<unsigned char>(0xC0 | (u >> 6));
            out[o++] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && (*utf16)[i + 1] >= 0xDC00 &&
                   (*utf16)[i + 1] <= 0xDFFF) {
            const std::uint32_t cp = 0x10000 + ((u - 0xD800) << 10) + ((*utf16)[i + 1] - 0xDC00);
            out[o++] = static_cast<unsigned char>(0xF0 | (cp >> 18));
            out[o++] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            out[o++] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            out[o++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            ++i;
        } else {
            // Unpaired surrogates are written as their three-byte form, which
            // keeps the conversion lossless for round trips of odd input.
            out[o++] = static_cast<unsigned char>(0xE0 | (u >> 12));
            out[o++] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
            out[o++] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        }
    }
    out[o] = 0;
    auto result = makeSecureString(reinterpret_cast<const char*>(out));
    free(out);
    return result;
}

} // namespace Ovelin::SecureMemory
