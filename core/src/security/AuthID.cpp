#include "security/AuthID.h"

namespace Ovelin {

std::uint64_t fnv1a64(const void* data, std::size_t size, std::uint64_t seed) {
    constexpr std::uint64_t prime = 0x100000001b3ULL;
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::uint64_t hash = seed;
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= prime;
    }
    return hash;
}

std::uint64_t AuthID::hash() const {
    const std::uint32_t shifted = static_cast<std::uint32_t>(remoteId) + 10u;
    const unsigned char little[4] = {static_cast<unsigned char>(shifted), static_cast<unsigned char>(shifted >> 8),
                                     static_cast<unsigned char>(shifted >> 16),
                                     static_cast<unsigned char>(shifted >> 24)};
    const std::uint64_t h1 = fnv1a64(account.data(), account.size());
    const std::uint64_t h2 = fnv1a64(little, sizeof little) << 1;
    const std::uint64_t h3 = fnv1a64(url.data(), url.size());
    return h1 ^ h2 ^ h3;
}

} // namespace Ovelin
