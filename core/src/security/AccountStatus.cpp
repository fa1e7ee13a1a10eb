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

std::pair<std::string, std::string> AccountStatus::profileNameAndEmail() {
    std::lock_guard<std::mutex> lock(recordMutex());
    const nlohmann::json& r = record();
    std::pair<std::string, std::string> result;
    if (r.is_object() && r.contains("profile") && r["profile"].is_object()) {
        const auto& profile = r["profile"];
        if (profile.contains("name") && profile["name"].is_string())
            result.first = profile["name"].get<std::string>();
        if (profile.contains("email") && profile["email"].is_string())
            result.second = profile["email"].get<std::string>();
    }
    return result;
}

std::vector<std::string> AccountStatus::ssoDomains() {
    std::lock_guard<std::mutex> lock(recordMutex());
    const nlohmann::json& r = record();
    std::vector<std::string> domains;
    if (!r.is_object())
        return domains;
    const auto policies = r.find("client_policies");
    if (policies == r.end() || !policies->is_object())
        return domains;
    const auto audit = policies->find("audit_controls");
    if (audit == policies->end() || !audit->is_object())
        return domains;
    const auto list = audit->find("sso_domains");
    if (list == audit->end() || !list->is_array())
        return domains;
    for (const auto& entry : *list) {
        if (entry.is_string() && !entry.get<std::string>().empty())
            domains.push_back(entry.get<std::string>());
    }
    return domains;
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
