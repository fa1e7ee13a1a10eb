#pragma once

// Wiping memory for every secret the core holds: keys, passwords, decrypted
// values and the JSON that carries them. Blocks come zeroed, may be pinned in
// physical memory, are recorded in a process-wide registry and are wiped over
// their whole recorded size when released.

#include "security/CheckedMath.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Ovelin {

namespace SecureMemory {

// Zeroed block of exactly `size` bytes, recorded in the registry and pinned
// when asked. Throws std::runtime_error("Unable to allocate memory") for a
// size of 0 or when the heap has no block.
void* allocate(std::uint64_t size, bool pin);

// Wipes, unpins and forgets a recorded block, then frees it. A pointer that
// was never recorded (a plain heap block) is freed without wiping.
void free(void* pointer);

void wipe(void* pointer, std::size_t length);
// Byte-by-byte form of wipe for callers that must not rely on a library fill.
void zeroBytes(void* pointer, std::size_t length);

// Test hooks: what the registry knows, and a callback that sees each recorded
// block after its wipe and before it goes back to the heap.
struct BlockInfo {
    bool recorded = false;
    std::uint64_t size = 0;
    bool pinned = false;
};
BlockInfo blockInfo(const void* pointer);
std::size_t liveBlockCount();
using ReleaseObserver = void (*)(const unsigned char* block, std::uint64_t size, bool pinned);
void setReleaseObserver(ReleaseObserver observer);

} // namespace SecureMemory

// Standard allocator over secure blocks; never pins. One spare element byte is
// kept past every request so texts always have room for a terminator.
template <class T> struct secure_allocator {
    using value_type = T;

    secure_allocator() noexcept = default;
    template <class U> secure_allocator(const secure_allocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        std::uint64_t bytes = 0;
        checkedMultiply(n, sizeof(T), bytes);
        checkedAdd(bytes, 1, bytes);
        return static_cast<T*>(SecureMemory::allocate(bytes, false));
    }
    void deallocate(T* p, std::size_t) noexcept { SecureMemory::free(p); }

    template <class U> bool operator==(const secure_allocator<U>&) const noexcept { return true; }
    template <class U> bool operator!=(const secure_allocator<U>&) const noexcept { return false; }
};

using secure_string = std::basic_string<char, std::char_traits<char>, secure_allocator<char>>;
// UTF-16 text, one char16_t per code unit.
using secure_wstring = std::basic_string<char16_t, std::char_traits<char16_t>, secure_allocator<char16_t>>;

namespace SecureMemory {

// Secure strings start with a heap buffer large enough for ordinary secrets so
// a short text is never copied into the string object's inline storage.
constexpr std::size_t kSecureStringCapacity = 79;
constexpr std::size_t kSecureWStringCapacity = 71;

std::unique_ptr<secure_string> makeSecureString(const char* text);
std::unique_ptr<secure_string> makeSecureString(const char* bytes, std::size_t length);
std::shared_ptr<secure_string> makeSharedSecureString(const char* text);
std::unique_ptr<secure_wstring> makeSecureWString(const char16_t* text);
std::unique_ptr<secure_wstring> toSecureWString(const std::unique_ptr<secure_string>& utf8);
std::unique_ptr<secure_string> toUtf8SecureString(const std::unique_ptr<secure_wstring>& utf16);

} // namespace SecureMemory

} // namespace Ovelin

#include "security/ByteArray.h"
