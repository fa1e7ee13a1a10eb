#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace Ovelin {

// One item row as the item list reads it, seen in place: the texts point into
// the statement's current row and are valid only while the row is visited.
// The list builds its entries from these without an ItemMeta in between.
struct ItemRowView {
    std::string_view uuid;
    std::string_view title;
    std::string_view subtitle;
    // The stored icon text, as it is.
    std::string_view icon;
    std::string_view category;
    std::string_view templateId;
    bool titleIsNull = false;
    std::int64_t createdAt = 0;
    std::int64_t metaUpdatedAt = 0;
    std::int64_t fieldUpdatedAt = 0;
    std::int64_t lastUsed = 0;
    std::int32_t favorite = 0;
    std::int32_t trashed = 0;
    std::int32_t archived = 0;
    std::int32_t wearable = 0;
    std::int32_t usageCount = 0;
};

using ItemRowVisitor = std::function<void(const ItemRowView&)>;

} // namespace Ovelin
