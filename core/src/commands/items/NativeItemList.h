#pragma once

#include "commands/items/ItemCounts.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Ovelin {

// One row of the desktop item list.
struct NativeItem {
    std::string uuid;
    std::string teamId;
    std::string vaultUuid;
    std::string title;
    std::string category;
    std::string subtitle;
    std::string favUrl;
    std::string icon;
    std::string url;
    std::string totp;
    std::string initial;
    std::string hash;
    std::int32_t totpSensitive = 0;
    std::int32_t strength = 0;
    std::int32_t attachmentCount = 0;
    std::int32_t favorite = 0;
    std::int32_t metaUpdatedAt = 0;
    std::int32_t fieldUpdatedAt = 0;
    std::int32_t createdAt = 0;
    std::int64_t lastUsed = 0;
    std::int32_t usageCount = 0;
    std::int32_t wearable = 0;
    std::int32_t trashed = 0;
    std::int32_t archived = 0;
    std::int32_t expiringIn = -1;
    bool isReadOnly = false;
};

// The answer of the native list and search: items grouped by vault, in uuid
// order within a vault, with the sidebar counts.
struct NativeItemList {
    std::vector<NativeItem> items;
    ItemCounts counts;
    float healthScore = 0.0f;
    std::int32_t vaultPasswordStrengthScore = 4;
    std::string errorText;
    bool error = false;
};

} // namespace Ovelin
