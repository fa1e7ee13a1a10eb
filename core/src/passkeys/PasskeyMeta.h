#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace Ovelin {

// The descriptive columns of one passkey row, as the item screens list them.
struct PasskeyMeta {
    std::string uuid;
    std::string label;
    std::string relying_party_id;
    std::string relying_party_name;
    std::string user_handle;
    std::string user_display_name;
    std::int32_t counter = 0;
    std::string created_platform;
    std::string created_device;
    std::string created_app_version;
    std::int64_t created_at = 0;

    nlohmann::json toJson() const;
};

} // namespace Ovelin
