#include "vault/PasswordHistory.h"

#include "security/MemoryCipher.h"

namespace Ovelin {

nlohmann::json PasswordHistory::toJson() const {
    static const secure_string kEmpty;
    return {{"value", MemoryCipher::instance().encrypt(password ? *password : kEmpty)},
            {"updated_at", static_cast<std::uint64_t>(time)},
            {"domain", domain},
            {"uuid", uuid}};
}

} // namespace Ovelin
