#pragma once

#include "security/HubServerInfo.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Ovelin {

// The policy questions the core asks of the account status record that the
// account server sent last (secure setting ACCOUNT_STATUS_SERIALIZED). Every
// call reads and parses the stored text again, so an answer always reflects
// the record stored last. Missing, mistyped or unreadable parts answer as if
// absent; nothing here throws.
class AccountStatus {
public:
    AccountStatus() = delete;

    // Stores a record as the current one.
    static void setRecord(const nlohmann::json& record);

    // ---- sections -----------------------------------------------------------
    static nlohmann::json load();
    static nlohmann::json profile();
    static nlohmann::json info();
    static nlohmann::json clientPolicies();
    static nlohmann::json advancedPolicies();
    static nlohmann::json browserPolicies();
    static nlohmann::json securityPolicies();
    static nlohmann::json teamPolicy();
    // Null when team_policy is not present; an empty object when it has no team.
    static nlohmann::json teamSection();
    // Null when the team section is not present.
    static nlohmann::json auxService();
    // Null when aux_service is not present.
    static nlohmann::json vaultSummary();

    // ---- profile, provider, info --------------------------------------------
    static std::string email();
    static std::pair<std::string, std::string> profileNameAndEmail();
    static nlohmann::json emailHistory();
    static std::string teamId();
    static bool isOrganizationTeam();
    static std::string teamUserId();

    // ---- client policies ----------------------------------------------------
    static bool isPasskeyDisabled();
    // The browser section with passkey_disabled taken from the advanced section.
    static nlohmann::json extensionPolicy();
    // Host and registrable domain of every listed http domain.
    static std::set<std::string> httpDomains();
    // False also removes the stored MASTER_PASSWORD_PWNED mark.
    static bool checkMasterPasswordCompromised();
    static bool isMpReminderDisabled();
    static bool isWebsiteIconsDisabled();
    // The PIN requirements of the stored security section; {} when none.
    static nlohmann::json pinRequirements();
    static nlohmann::json pinPolicy() { return pinRequirements(); }
    // require_uppercase, require_lowercase, require_digits, require_symbols and
    // patterns_disallowed of a security section (mobile keys on a mobile device).
    static nlohmann::json pinRequirementsFrom(const nlohmann::json& security);
    static bool usePasswordRulesCompliance();
    static std::vector<std::string> restrictedPasswords();
    static std::vector<std::string> ssoDomains();

    // ---- team ---------------------------------------------------------------
    static std::string teamName();
    static std::string teamCloud();
    static nlohmann::json teamDomains();
    static bool hasCloudScopes();
    static nlohmann::json cloudScopes();
    static bool hasAllowedVaultLocation();
    static nlohmann::json allowedVaultLocation();
    static nlohmann::json addonScopes();
    static std::optional<std::string> allowedVaultPath();
    static bool isCloudConnected();
    static bool isDataMigrated();
    static bool lockVaultOnPasswordError();
    static std::int32_t upnPropagationDelayHours();
    static bool isAutoMountSharedVaultsEnabled();
    static bool useAppConfigurationDataForPrimaryVault();

    // ---- hub ----------------------------------------------------------------
    // True when the team policy names an organisation hub.
    static bool hasAuxService();
    static bool isHubUrlMatchingMdm();
    static bool isHubVaultSharingEnabled();
    static bool isVaultRecoveryEnabled();
    static bool isAuditLogsEnabled();
    static bool isVaultSummaryEnabled();
    // All five texts empty without hub settings. Throws nlohmann::json::type_error
    // when the hub settings lack a server_url or server_id text.
    static HubServerInfo hubServerInfo();

    // ---- side settings ------------------------------------------------------
    static bool isSessionExpired();
    // Removes VIOLATED_TEAM_POLICY and then, when that worked, SESSION_EXPIRED;
    // {"success": result of the last removal}.
    static nlohmann::json clearStateFlags();

    // ---- the account's own e-mail addresses ------------------------------------
    // The account's e-mail in the team; std::out_of_range for a team the team
    // registry does not hold.
    static std::string teamAccountEmail(const std::string& teamId);
    // The team's account e-mail or an earlier e-mail of the account, ignoring ASCII case.
    static bool isKnownEmail(const std::string& email, const std::string& teamId);
    // Some element's "old_email" equals the e-mail ignoring ASCII case; an
    // element that is not an object throws nlohmann::json::type_error.
    static bool hasOldEmail(const nlohmann::json& history, const std::string& email);
    // teamUserId() for the first business team, "" for any other team.
    static std::string teamUserIdForTeam(const std::string& teamId);
    // True once the newest e-mail change is older than upnPropagationDelayHours.
    static bool isUpnPropagationDelayOver();

    // A JSON value counts as present unless it is null, {} or [].
    static bool isPresent(const nlohmann::json& value);
};

} // namespace Ovelin
