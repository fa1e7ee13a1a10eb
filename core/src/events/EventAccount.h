#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace Ovelin {

// The parts of the signed-in account that audit events depend on: who the
// actor is, which organisation hub the account belongs to and whether that
// organisation keeps audit logs. By default they come from the stored account
// status record; a different source can be installed (tools, tests).
class EventAccount {
public:
    struct Source {
        std::function<nlohmann::json()> profile;        // the record's "profile" object, {} when absent
        std::function<std::string()> teamUserId;        // "teamuser_id" of the record's "info" object
        std::function<nlohmann::json()> auxService;     // the hub settings ("aux_service"), null when none
        std::function<std::string()> firstBusinessTeam; // team id of the oldest business team, "" when none
    };

    EventAccount() = delete;

    static void install(Source source);
    static void reset();

    static nlohmann::json profile();
    static std::string teamUserId();
    static nlohmann::json auxService();
    // "audit_logs" of the hub settings; false when absent or not a boolean.
    static bool isAuditLogsEnabled();
    static std::string firstBusinessTeam();
};

} // namespace Ovelin
