#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace Ovelin {

// The command type "audit": the compromised-password functions and the audit
// information of one item. Plain handlers without state; each answers on the
// thread that passes the command.
class AuditProcessor {
public:
    AuditProcessor() = delete;

    static nlohmann::json process(const std::string& action, const nlohmann::json& data);

    static nlohmann::json checkPwned(const nlohmann::json& data);
    static nlohmann::json stopPwnedChecker();
    static nlohmann::json retryAllPwned();
    static nlohmann::json getPwnedStatus(const nlohmann::json& data);
    static nlohmann::json getAuditStatus(const nlohmann::json& data);
    static nlohmann::json unknownAction(const std::string& action);
};

} // namespace Ovelin
