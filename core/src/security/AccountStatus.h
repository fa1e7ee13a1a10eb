#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace Ovelin {

// Read access to the stored account record of the registered account.
class AccountStatus {
public:
    static void setRecord(const nlohmann::json& record);
    // "email" of the "profile" object; "" when absent.
    static std::string email();
    // "name" and "email" of the "profile" object; "" for each that is absent.
    static std::pair<std::string, std::string> profileNameAndEmail();
    // "sso_domains" of "audit_controls" of "client_policies": the
    // organisation's single-sign-on domains; empty when none are named.
    static std::vector<std::string> ssoDomains();
    // True when the team policy names an organisation hub ("aux_service").
    static bool hasAuxService();
};

} // namespace Ovelin
