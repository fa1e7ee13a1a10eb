#pragma once

#include <cstdint>
#include <string>

namespace Ovelin {

// Why a lookup did or did not produce an integer. Readers that must react
// differently to a store that is not there at all, a group that is missing and
// a value that is missing or malformed can tell the cases apart.
enum class PreferenceStatus {
    Found,        // `value` holds the integer
    StoreMissing, // the store does not exist or cannot be read
    GroupMissing, // the store has no group of the key's path
    ValueMissing, // the group exists but holds no such key
    NotAnInteger, // the key holds something other than a plain integer
};

// The outcome of reading one integer preference.
struct IntegerPreference {
    PreferenceStatus status = PreferenceStatus::ValueMissing;
    std::int64_t value = 0;
    std::string error; // a description for diagnostics when status is not Found

    bool found() const { return status == PreferenceStatus::Found; }
};

} // namespace Ovelin
