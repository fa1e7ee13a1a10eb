#include "security/CheckedMath.h"

#include <limits>
#include <stdexcept>

namespace Ovelin {

void checkedAdd(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
    if (__builtin_add_overflow(a, b, &out)) {
        out = std::numeric_limits<std::uint64_t>::max();
        throw std::runtime_error("Overflow occured while adding.");
    }
}

void checkedMultiply(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
    if (__builtin_mul_overflow(a, b, &out)) {
        out = std::numeric_limits<std::uint64_t>::max();
        throw std::runtime_error("Overflow occured while multiplying.");
    }
}

} // namespace Ovelin
