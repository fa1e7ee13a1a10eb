#include "security/ByteArray.h"

#include "security/Base64.h"
#include "security/SecureMemory.h"
#include "utils/StringUtils.h"

#include <cstring>
#include <vector>

namespace Ovelin::SecureMemory {

namespace {

const char kDigits[] = "0123456789abcdef";

void writeHex(const unsigned char* in, std::size_t n, char* out) {
    for (std::size_t i = 0; i < n; ++i) {
        out[2 * i] = kDigits[in[i] >> 4];
        out[2 * i + 1] = kDigits[in[i] & 15];
    }
}

} // namespace

ByteArray::ByteArray(const void* source, std::int32_t length, bool pin) : pinned(pin) {
    if (length < 0)
        length = source ? static_cast<std::int32_t>(std::strlen(static_cast<const char*>(source))) : 0;
    data = static_cast<unsigned char*>(allocate(static_cast<std::uint64_t>(length) + 1, pin));
    if (source && length)
        std::memcpy(data, source, static_cast<std::size_t>(length));
    this->length = length;
}

ByteArray::~ByteArray() {
    SecureMemory::free(data);
}

std::string ByteArray::toString() const {
    if (!hasBytes())
        return {};
    return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
}

std::unique_ptr<ByteArray> ByteArray::fromString(const std::string& text) {
    return std::make_unique<ByteArray>(text.data(), static_cast<std::int32_t>(text.size()), false);
}

std::unique_ptr<ByteArray> ByteArray::concat(const ByteArray* a, const ByteArray* b) {
    if (!a || !b || !a->hasBytes() || !b->hasBytes())
        return nullptr;
    std::uint64_t total = 0;
    checkedAdd(static_cast<std::uint64_t>(a->length), static_cast<std::uint64_t>(b->length), total);
    if (total > INT32_MAX - 1)
        return nullptr;
    auto out = std::make_unique<ByteArray>(nullptr, static_cast<std::int32_t>(total), true);
    std::memcpy(out->data, a->data, static_cast<std::size_t>(a->length));
    std::memcpy(out->data + a->length, b->data, static_cast<std::size_t>(b->length));
    out->data[total] = 0;
    return out;
}

secure_string ByteArray::toSecureString(const ByteArray* bytes) {
    secure_string out;
    out.reserve(kSecureStringCapacity);
    if (!bytes || !bytes->hasBytes())
        return out;
    bytes->data[bytes->length] = 0;
    out.assign(reinterpret_cast<const char*>(bytes->data));
    return out;
}

std::string ByteArray::toBase64(const ByteArray* bytes) {
    if (!bytes || !bytes->hasBytes())
        return {};
    return Base64::encode(bytes->data, static_cast<std::size_t>(bytes->length));
}

std::unique_ptr<ByteArray> ByteArray::fromBase64(const std::string& text) {
    const std::size_t expected = Base64::expectedLength(text.data(), text.size());
    // Nothing to decode is reported like undecodable text: a null result,
    // never an allocation failure thrown at the caller.
    if (expected == 0 || expected > INT32_MAX - 1)
        return nullptr;
    auto out = std::make_unique<ByteArray>(nullptr, static_cast<std::int32_t>(expected), false);
    if (!Base64::decodeInto(text.data(), text.size(), out->data, expected))
        return nullptr;
    return out;
}

std::string ByteArray::toHex(const ByteArray* bytes) {
    if (!bytes || !bytes->hasBytes())
        return {};
    return StringUtils::toHex(bytes->data, bytes->length);
}

std::unique_ptr<secure_string> ByteArray::toSecureHex(const ByteArray* bytes) {
    if (!bytes)
        return nullptr;
    const std::size_t n = bytes->hasBytes() ? static_cast<std::size_t>(bytes->length) : 0;
    auto* block = static_cast<char*>(allocate(2 * n + 1, true));
    writeHex(bytes->data, n, block);
    block[2 * n] = 0;
    auto out = makeSecureString(block);
    SecureMemory::free(block);
    return out;
}

std::unique_ptr<secure_string> toHexSecureString(const ByteArray* bytes) {
    auto out = makeSecureString(nullptr);
    if (!bytes || bytes->length < 0)
        return out;
    const std::size_t n = static_cast<std::size_t>(bytes->length);
    out->assign(2 * n + 1, '\0');
    writeHex(bytes->data, n, out->data());
    return out;
}

std::unique_ptr<ByteArray> ByteArray::fromHex(const char* text, std::size_t length, bool pin) {
    std::vector<unsigned char> decoded = StringUtils::fromHex(text ? text : "", text ? length : 0);
    auto out = std::make_unique<ByteArray>(decoded.data(), static_cast<std::int32_t>(decoded.size()), pin);
    // The decoder works in ordinary memory: clear it before it is released.
    wipe(decoded.data(), decoded.size());
    return out;
}

} // namespace Ovelin::SecureMemory
