#include "security/AccountStatus.h"

#include <mutex>

namespace Ovelin {

namespace {

std::mutex& recordMutex() {
    static std::mutex m;
    return m;
}

nlohmann::json& record() {
    static nlohmann::json* r = new nlohmann::json(nlohmann::json::object());
    return *r;
}

} // namespace

void AccountStatus::setRecord(const nlohmann::json& value) {
    std::lock_guard<std::mutex> lock(recordMutex());
    record() = value;
}

std::string AccountStatus::email() {
    std::lock_guard<std::mutex> lock(recordMutex());
    const nlohmann::json& r = record();
    if (r.is_object() && r.contains("profile") && r["profile"].is_object()) {
        const auto& profile = r["profile"];
        if (profile.contains("email") && profile["email"].is_string())
            return profile["email"].get<std::string>();
    }
    return {};
}

bool AccountStatus::hasAuxService() {
    std::lock_guard<std::mutex> lock(recordMutex());
    const nlohmann::json& r = record();
    if (!r.is_object() || !r.contains("team_policy") || !r["team_policy"].is_object())
        return false;
    const auto& policy = r["team_policy"];
    return policy.contains("aux_service") && policy["aux_service"].is_object() &&
           !policy["aux_service"].empty();
}

} // namespace Ovelin
