#include "security/AccountStatus.h"

#include "commands/TeamManager.h"
#include "foundation/Config.h"
#include "utils/DateUtils.h"
#include "security/JsonUtils.h"
#include "security/SecureSettings.h"
#include "url/UrlUtils.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <stdexcept>
#include <tuple>

namespace Ovelin {

namespace {

constexpr const char* kRecordKey = "ACCOUNT_STATUS_SERIALIZED";
constexpr const char* kSessionExpiredKey = "SESSION_EXPIRED";
constexpr const char* kPasswordPwnedKey = "MASTER_PASSWORD_PWNED";
// Hub servers run by us get the application's user agent; an organisation's
// own hub does not learn it.
constexpr const char* kOwnServiceSuffix = ".ovelin.app/";

using json = nlohmann::json;

// The member of an object, or null when the object lacks it or is no object.
json member(const json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? json() : *it;
}

// A section: the member when it is an object, else an empty object.
json objectMember(const json& object, const char* key) {
    json value = member(object, key);
    return value.is_object() ? value : json::object();
}

bool boolMember(const json& object, const char* key, bool fallback) {
    const json value = member(object, key);
    return value.is_boolean() ? value.get<bool>() : fallback;
}

std::string textMember(const json& object, const char* key) {
    const json value = member(object, key);
    return value.is_string() ? value.get<std::string>() : std::string();
}

json arrayMember(const json& object, const char* key) {
    json value = member(object, key);
    return value.is_array() ? value : json::array();
}

std::vector<std::string> textList(const json& array) {
    std::vector<std::string> texts;
    if (!array.is_array())
        return texts;
    for (const json& entry : array)
        if (entry.is_string())
            texts.push_back(entry.get<std::string>());
    return texts;
}

// Walks record > client_policies > team_policy > team > aux_service >
// vault_summary, stopping at the first level that is not present.
json teamPolicyOf(const json& record) {
    return objectMember(objectMember(record, "client_policies"), "team_policy");
}

json teamOf(const json& record) {
    const json policy = teamPolicyOf(record);
    if (!AccountStatus::isPresent(policy))
        return nullptr;
    return objectMember(policy, "team");
}

json auxServiceOf(const json& record) {
    const json team = teamOf(record);
    if (!AccountStatus::isPresent(team))
        return nullptr;
    return objectMember(team, "aux_service");
}

json securityOf(const json& record) {
    return objectMember(objectMember(record, "client_policies"), "security");
}

json auditControlsOf(const json& record) {
    const json value = member(objectMember(record, "client_policies"), "audit_controls");
    return value.is_object() ? value : json();
}

bool teamFlag(const char* key) {
    const json team = teamOf(AccountStatus::load());
    return AccountStatus::isPresent(team) && boolMember(team, key, false);
}

bool auxFlag(const char* key) {
    const json aux = auxServiceOf(AccountStatus::load());
    return AccountStatus::isPresent(aux) && boolMember(aux, key, false);
}

// Two addresses name the same place when they are equal, ignoring case, once
// each ends with a slash.
bool sameUrlIgnoringCase(std::string a, std::string b) {
    if (a.empty() != b.empty())
        return false;
    if (a.empty() || a.back() != '/')
        a += '/';
    if (b.empty() || b.back() != '/')
        b += '/';
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

bool AccountStatus::isPresent(const json& value) {
    if (value.is_null())
        return false;
    if (value.is_object() || value.is_array())
        return !value.empty();
    return true;
}

void AccountStatus::setRecord(const json& record) {
    SecureSettings::instance().setValueForKey(kRecordKey, record.dump());
}

json AccountStatus::load() {
    const std::string text = SecureSettings::instance().getValueForKey(kRecordKey, "{}");
    auto [value, ok] = JsonUtils::parseJson(text);
    if (!ok || !value.is_object())
        return json::object();
    return value;
}

json AccountStatus::profile() {
    return objectMember(load(), "profile");
}

json AccountStatus::info() {
    return objectMember(load(), "info");
}

json AccountStatus::clientPolicies() {
    return objectMember(load(), "client_policies");
}

json AccountStatus::advancedPolicies() {
    return objectMember(clientPolicies(), "advanced");
}

json AccountStatus::browserPolicies() {
    return objectMember(clientPolicies(), "browser");
}

json AccountStatus::securityPolicies() {
    return securityOf(load());
}

json AccountStatus::teamPolicy() {
    return teamPolicyOf(load());
}

json AccountStatus::teamSection() {
    return teamOf(load());
}

json AccountStatus::auxService() {
    return auxServiceOf(load());
}

json AccountStatus::vaultSummary() {
    const json aux = auxService();
    if (!isPresent(aux))
        return nullptr;
    return objectMember(aux, "vault_summary");
}

std::string AccountStatus::email() {
    return textMember(profile(), "email");
}

std::pair<std::string, std::string> AccountStatus::profileNameAndEmail() {
    const json section = profile();
    return {textMember(section, "name"), textMember(section, "email")};
}

json AccountStatus::emailHistory() {
    return arrayMember(profile(), "email_history");
}

std::string AccountStatus::teamId() {
    return textMember(objectMember(load(), "provider"), "team_id");
}

bool AccountStatus::isOrganizationTeam() {
    return textMember(objectMember(load(), "provider"), "team_type") == "organization";
}

std::string AccountStatus::teamUserId() {
    return textMember(info(), "teamuser_id");
}

bool AccountStatus::isPasskeyDisabled() {
    return boolMember(advancedPolicies(), "passkey_disabled", false);
}

json AccountStatus::extensionPolicy() {
    json policy = browserPolicies();
    policy["passkey_disabled"] = isPasskeyDisabled();
    return policy;
}

std::set<std::string> AccountStatus::httpDomains() {
    std::set<std::string> domains;
    const json browser = browserPolicies();
    if (!isPresent(browser))
        return domains;
    for (const std::string& entry : textList(arrayMember(browser, "http_domains"))) {
        domains.insert(UrlUtils::getHostOrDomain(entry, false));
        domains.insert(UrlUtils::getHostOrDomain(entry, true));
    }
    return domains;
}

bool AccountStatus::checkMasterPasswordCompromised() {
    if (boolMember(securityPolicies(), "check_master_password_compromised", false))
        return true;
    // Without the policy a mark from an earlier check must not keep warning.
    SecureSettings::instance().removeValueForKey(kPasswordPwnedKey);
    return false;
}

bool AccountStatus::isMpReminderDisabled() {
    return boolMember(securityPolicies(), "disable_mp_reminder", false);
}

bool AccountStatus::isWebsiteIconsDisabled() {
    return boolMember(securityPolicies(), "disable_website_icons", false);
}

json AccountStatus::pinRequirementsFrom(const json& security) {
    const std::string prefix = Config::instance().isMobile() ? "mobile_pin_" : "desktop_pin_";
    const auto flag = [&](const char* name) { return boolMember(security, (prefix + name).c_str(), false); };
    json requirements = json::object();
    requirements["require_uppercase"] = flag("require_uppercase");
    requirements["require_lowercase"] = flag("require_lowercase");
    requirements["require_digits"] = flag("require_digits");
    requirements["require_symbols"] = flag("require_symbols");
    requirements["patterns_disallowed"] = flag("disallow_patterns");
    return requirements;
}

json AccountStatus::pinRequirements() {
    const json security = securityPolicies();
    if (!isPresent(security))
        return json::object();
    return pinRequirementsFrom(security);
}

bool AccountStatus::usePasswordRulesCompliance() {
    const json audit = auditControlsOf(load());
    if (!isPresent(audit))
        return true;
    return boolMember(audit, "use_pwd_rules_compliance", true);
}

std::vector<std::string> AccountStatus::restrictedPasswords() {
    const json audit = auditControlsOf(load());
    return isPresent(audit) ? textList(member(audit, "restricted_passwords")) : std::vector<std::string>();
}

std::vector<std::string> AccountStatus::ssoDomains() {
    const json audit = auditControlsOf(load());
    std::vector<std::string> domains;
    if (!isPresent(audit))
        return domains;
    // An empty domain would match every item's address.
    for (std::string& entry : textList(member(audit, "sso_domains")))
        if (!entry.empty())
            domains.push_back(std::move(entry));
    return domains;
}

std::string AccountStatus::teamName() {
    return textMember(teamSection(), "name");
}

std::string AccountStatus::teamCloud() {
    return textMember(teamSection(), "cloud");
}

json AccountStatus::teamDomains() {
    return arrayMember(teamSection(), "domains");
}

bool AccountStatus::hasCloudScopes() {
    const json team = teamSection();
    return team.is_object() && team.contains("cloud_scopes");
}

json AccountStatus::cloudScopes() {
    const json team = teamSection();
    return isPresent(team) ? arrayMember(team, "cloud_scopes") : json();
}

bool AccountStatus::hasAllowedVaultLocation() {
    const json team = teamSection();
    return team.is_object() && team.contains("allowed_vault_location");
}

json AccountStatus::allowedVaultLocation() {
    const json team = teamSection();
    return isPresent(team) ? arrayMember(team, "allowed_vault_location") : json();
}

json AccountStatus::addonScopes() {
    return arrayMember(teamSection(), "addon_scopes");
}

std::optional<std::string> AccountStatus::allowedVaultPath() {
    const std::string path = textMember(teamSection(), "allowed_vault_path");
    if (path.empty())
        return std::nullopt;
    return path;
}

bool AccountStatus::isCloudConnected() {
    return teamFlag("cloud_connected");
}

bool AccountStatus::isDataMigrated() {
    return teamFlag("data_migrated");
}

bool AccountStatus::lockVaultOnPasswordError() {
    return teamFlag("lock_vault_on_password_error");
}

std::int32_t AccountStatus::upnPropagationDelayHours() {
    const json value = member(teamSection(), "upn_propagation_delay_hours");
    if (value.is_number_integer())
        return value.get<std::int32_t>();
    return 48;
}

bool AccountStatus::isAutoMountSharedVaultsEnabled() {
    return teamFlag("enable_auto_mount_shared_vaults");
}

bool AccountStatus::useAppConfigurationDataForPrimaryVault() {
    return teamFlag("use_app_configuration_data_for_primary_vault");
}

bool AccountStatus::hasAuxService() {
    return isPresent(auxService());
}

bool AccountStatus::isHubUrlMatchingMdm() {
    const std::string mdmUrl = Config::instance().getHubUrlFromMdm();
    if (mdmUrl.empty())
        return true;
    const json aux = auxService();
    if (!isPresent(aux))
        return true;
    return sameUrlIgnoringCase(mdmUrl, textMember(aux, "server_url"));
}

bool AccountStatus::isHubVaultSharingEnabled() {
    return auxFlag("vault_sharing");
}

bool AccountStatus::isVaultRecoveryEnabled() {
    const json value = member(auxService(), "vault_recovery");
    return value.is_number_integer() && value.get<std::int64_t>() != 0;
}

bool AccountStatus::isAuditLogsEnabled() {
    return auxFlag("audit_logs");
}

bool AccountStatus::isVaultSummaryEnabled() {
    return boolMember(vaultSummary(), "enabled", false);
}

HubServerInfo AccountStatus::hubServerInfo() {
    HubServerInfo result;
    const json aux = auxService();
    if (!isPresent(aux))
        return result;
    result.teamId = teamId();
    // Hub settings without an address or id are unusable: the JSON library's
    // type error tells the caller so.
    result.serverUrl = aux.value("server_url", json()).get<std::string>();
    result.serverId = aux.value("server_id", json()).get<std::string>();
    const std::string hash = textMember(aux, "server_certificate_sha256_hash");
    if (!hash.empty()) {
        const std::string pin = "sha256//" + hash;
        result.pinnedKey.assign(pin.data(), pin.size());
    }
    if (endsWith(result.serverUrl, kOwnServiceSuffix))
        result.userAgent = Config::instance().getUserAgent();
    return result;
}

bool AccountStatus::isSessionExpired() {
    const std::string text = SecureSettings::instance().getValueForKey(kSessionExpiredKey, "{}");
    auto [value, ok] = JsonUtils::parseJson(text);
    return ok && isPresent(value);
}

json AccountStatus::clearStateFlags() {
    SecureSettings& settings = SecureSettings::instance();
    bool removed = settings.removeValueForKey("VIOLATED_TEAM_POLICY");
    if (removed)
        removed = settings.removeValueForKey(kSessionExpiredKey);
    return {{"success", removed}};
}

namespace {

bool equalsIgnoringAsciiCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

} // namespace

std::string AccountStatus::teamAccountEmail(const std::string& teamId) {
    if (!TeamManager::instance().hasTeam(teamId))
        throw std::out_of_range("invalid unordered_map<K, T> key");
    SecureSettings& settings = SecureSettings::instance();
    if (!settings.isOpen())
        return {};
    const auto rows = settings.database().executor_bind_ret<std::string>(
        "SELECT email_id FROM team_accounts WHERE team_id = ? LIMIT 1;", std::make_tuple(teamId));
    return rows.empty() ? std::string() : rows.front();
}

bool AccountStatus::isKnownEmail(const std::string& email, const std::string& teamId) {
    if (equalsIgnoringAsciiCase(email, teamAccountEmail(teamId)))
        return true;
    const json history = emailHistory();
    return !history.empty() && hasOldEmail(history, email);
}

bool AccountStatus::hasOldEmail(const json& history, const std::string& email) {
    for (const json& entry : history) {
        if (!entry.is_object())
            throw json::type_error::create(302, "type must be object, but is " + std::string(entry.type_name()),
                                           &entry);
        if (equalsIgnoringAsciiCase(entry.value("old_email", std::string()), email))
            return true;
    }
    return false;
}

std::string AccountStatus::teamUserIdForTeam(const std::string& teamId) {
    SecureSettings& settings = SecureSettings::instance();
    if (!settings.isOpen())
        throw std::runtime_error("Database isn't open!");
    const auto rows = settings.database().executor_ret<std::string>(
        "SELECT team_id FROM team_accounts WHERE team_id != 'local' ORDER BY created_time ASC, rowid ASC "
        "LIMIT 1;");
    if (rows.empty() || !equalsIgnoringAsciiCase(teamId, rows.front()))
        return {};
    return teamUserId();
}

bool AccountStatus::isUpnPropagationDelayOver() {
    const json history = emailHistory();
    if (history.empty())
        return true;
    const json& first = history.front();
    std::string changedAt = "0";
    if (first.is_object() && first.contains("changed_at")) {
        const json& value = first.at("changed_at");
        changedAt = value.is_string() ? value.get<std::string>() : value.dump();
    }
    const std::uint64_t since = std::stoull(changedAt);
    const std::uint64_t delay = static_cast<std::uint64_t>(std::max<std::int64_t>(upnPropagationDelayHours(), 0)) * 3600;
    if (since > std::numeric_limits<std::uint64_t>::max() - delay)
        return false;
    return currentTimeSeconds() >= since + delay;
}

} // namespace Ovelin
