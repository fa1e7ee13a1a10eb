#include "events/EventAccount.h"

#include "security/AccountStatus.h"
#include "security/SecureSettings.h"

#include <mutex>
#include <tuple>

namespace Ovelin {

namespace {

std::string storedFirstBusinessTeam() {
    SecureSettings& settings = SecureSettings::instance();
    if (!settings.isOpen())
        throw std::runtime_error("Database isn't open!");
    const auto rows = settings.database().executor_ret<std::string>(
        "SELECT team_id FROM team_accounts WHERE team_id != 'local' ORDER BY created_time ASC, rowid ASC "
        "LIMIT 1;");
    return rows.empty() ? std::string() : rows.front();
}

EventAccount::Source defaultSource() {
    return {[] { return AccountStatus::profile(); }, [] { return AccountStatus::teamUserId(); },
            [] { return AccountStatus::auxService(); }, storedFirstBusinessTeam};
}

std::mutex& sourceMutex() {
    static std::mutex m;
    return m;
}

EventAccount::Source& current() {
    static EventAccount::Source source = defaultSource();
    return source;
}

EventAccount::Source snapshot() {
    std::lock_guard lock(sourceMutex());
    return current();
}

} // namespace

void EventAccount::install(Source source) {
    std::lock_guard lock(sourceMutex());
    Source fallback = defaultSource();
    current() = {source.profile ? source.profile : fallback.profile,
                 source.teamUserId ? source.teamUserId : fallback.teamUserId,
                 source.auxService ? source.auxService : fallback.auxService,
                 source.firstBusinessTeam ? source.firstBusinessTeam : fallback.firstBusinessTeam};
}

void EventAccount::reset() {
    std::lock_guard lock(sourceMutex());
    current() = defaultSource();
}

nlohmann::json EventAccount::profile() {
    nlohmann::json value = snapshot().profile();
    return value.is_object() ? value : nlohmann::json::object();
}

std::string EventAccount::teamUserId() {
    return snapshot().teamUserId();
}

nlohmann::json EventAccount::auxService() {
    return snapshot().auxService();
}

bool EventAccount::isAuditLogsEnabled() {
    const nlohmann::json aux = auxService();
    if (!aux.is_object())
        return false;
    const auto flag = aux.find("audit_logs");
    return flag != aux.end() && flag->is_boolean() && flag->get<bool>();
}

std::string EventAccount::firstBusinessTeam() {
    return snapshot().firstBusinessTeam();
}

} // namespace Ovelin
