#pragma once

#include "security/SecureMemory.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <vector>

namespace Ovelin {

// JSON whose keys, strings and containers all live in wiping secure blocks.
using secure_json =
    nlohmann::basic_json<std::map, std::vector, secure_string, bool, std::int64_t, std::uint64_t, double,
                         secure_allocator, nlohmann::adl_serializer, std::vector<std::uint8_t>>;

} // namespace Ovelin
