#pragma once

#include <cstdint>

namespace Ovelin {

// Size arithmetic for secure blocks: an overflow must never turn into a
// small allocation that a later copy runs past.
void checkedAdd(std::uint64_t a, std::uint64_t b, std::uint64_t& out);
void checkedMultiply(std::uint64_t a, std::uint64_t b, std::uint64_t& out);

} // namespace Ovelin
