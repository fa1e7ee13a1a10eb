#pragma once

#include "vault/IconData.h"

#include <cstdint>
#include <string>

namespace Ovelin {

// The item row without its fields: what the list queries return.
class ItemMeta {
public:
    ItemMeta() = default;
    ItemMeta(const std::string& uuid, const std::string& vaultUuid, const std::string& teamId,
             std::int64_t createdAt, std::int64_t metaUpdatedAt, std::int64_t fieldUpdatedAt,
             const std::string& title, const std::string& subtitle, const IconData& icon,
             std::int32_t favorite, std::int32_t trashed, std::int32_t archived, std::int32_t deleted,
             std::int32_t autoSubmit, const std::string& category, const std::string& templateId,
             std::int32_t wearable, std::int32_t usageCount, std::int64_t lastUsed);

    std::string uuid;
    std::int64_t created_at = 0;
    std::int64_t meta_updated_at = 0;
    std::int64_t field_updated_at = 0;
    std::string title;
    std::string subtitle;
    IconData icon;
    std::int32_t favorite = 0;
    std::int32_t trashed = 0;
    std::int32_t archived = 0;
    std::int32_t deleted = 0;
    std::int32_t auto_submit = 1;
    std::string category;
    std::string template_;
    std::int32_t wearable = 0;
    std::int32_t usage_count = 0;
    std::int64_t last_used = 0;
    std::string vault_uuid;
    std::string team_id;
    // Set by the native list and search commands on the rows they return.
    std::string rowTextA;
    std::string rowTextB;
};

} // namespace Ovelin
