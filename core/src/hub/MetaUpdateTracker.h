#pragma once

#include "commands/ThreadWorker.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace Ovelin {

class Vault;

// A member of the organisation as the account server knows it now, with the
// e-mail under which the vault metas still name it.
struct TeamMemberRecord {
    std::string oldEmail;
    std::string newEmail;
    std::string newName;
    std::string teamUserId;
};

using TeamMemberTable = std::unordered_map<std::string, TeamMemberRecord>;

// Keeps the people named in business vault metas (creator, last modifier,
// last password changer) current: fills in the user's own team user id where
// a meta names the user by e-mail only, and, while the refresh flag is set,
// rewrites the entries whose member changed e-mail or name.
class MetaUpdateTracker : public ThreadWorker {
public:
    MetaUpdateTracker() = default;
    ~MetaUpdateTracker() override;

    static MetaUpdateTracker& instance();

    void scheduleTracking(std::int32_t seconds);
    void onTrackingTimer(const std::string& data);
    std::string trackUserEmails();
    void handleTrackResult(const std::string& result);
    nlohmann::json processResult(const std::string& result);
    // The refresh of the vault command: replies with the changed metas.
    nlohmann::json fetchLatestVaultMetas();
    void fillOwnTeamUserIds();

    static bool updateCreator(Vault& vault, const TeamMemberTable& table, bool byId);
    static bool updateLastModifiedBy(Vault& vault, const TeamMemberTable& table, bool byId);
    static bool updateLastPasswordChangedBy(Vault& vault, const TeamMemberTable& table, bool byId);

    static constexpr const char* kRefreshFlag = "vault_meta_update_required";
    static constexpr std::int32_t kRetrySeconds = 900;

private:
    std::mutex m_timerMutex;
    std::string m_timerKey;
};

} // namespace Ovelin
