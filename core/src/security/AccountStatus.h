#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace Ovelin {

// Read access to the stored account record of the registered account.
class AccountStatus {
public:
    static void setRecord(const nlohmann::json& record);
    // "email" of the "profile" object; "" when absent.
    static std::string email();
    // True when the team policy names an organisation hub ("aux_service").
    static bool hasAuxService();
};

} // namespace Ovelin
