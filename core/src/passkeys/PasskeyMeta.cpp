#include "passkeys/PasskeyMeta.h"

namespace Ovelin {

nlohmann::json PasskeyMeta::toJson() const {
    return {{"uuid", uuid},
            {"label", label},
            {"relying_party_id", relying_party_id},
            {"relying_party_name", relying_party_name},
            {"user_handle", user_handle},
            {"user_display_name", user_display_name},
            {"counter", counter},
            {"created_platform", created_platform},
            {"created_device", created_device},
            {"created_app_version", created_app_version},
            {"created_at", created_at}};
}

} // namespace Ovelin
