#pragma once

#include "security/SecureMemory.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Ovelin {

// One earlier value of a field as the history repair and the sync merge hold
// it: shared between the lists being merged, the value in wiping memory.
struct SecureItemFieldHistory {
    std::uint64_t updated_at = 0;
    std::unique_ptr<secure_string> value;
};

using FieldHistoryList = std::vector<std::shared_ptr<SecureItemFieldHistory>>;

// Joins two histories of one field into one list ordered by time, then by
// value (byte-wise), without duplicates (equal time and value); of equal
// entries the one from first is kept. Both inputs are sorted in place; the
// result shares their entries.
FieldHistoryList mergeFieldHistory(FieldHistoryList& first, FieldHistoryList& second);

} // namespace Ovelin
