#include "audit/VaultInfoWriter.h"

#include "audit/AuditRules.h"
#include "audit/IdenticalPasswords.h"
#include "audit/SecurityInspector.h"
#include "audit/VaultExpiry.h"
#include "commands/SSODomainHandler.h"
#include "commands/TeamManager.h"
#include "commands/entities/CloudCredentials.h"
#include "commands/items/ItemCommandServices.h"
#include "foundation/Config.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "items/ItemManager.h"
#include "security/AccountStatus.h"
#include "security/JsonUtils.h"
#include "security/SecureSettings.h"
#include "vault/AttachmentManager.h"
#include "vault/SharedVaults.h"
#include "vault/Vault.h"
#include "vault/VaultHelper.h"

#include <tuple>

namespace Ovelin {

namespace {

constexpr int kMicrosoft365 = 15;
constexpr int kGoogleWorkspace = 16;
constexpr const char* kTeamPrimary = "team-primary";

// Members read with the types the summary expects; another type counts as absent.
std::string text(const nlohmann::json& object, const char* key) {
    if (!object.is_object())
        return {};
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

int integer(const nlohmann::json& object, const char* key) {
    if (!object.is_object())
        return 0;
    auto found = object.find(key);
    return found != object.end() && found->is_number_integer() ? found->get<int>() : 0;
}

nlohmann::json object(const nlohmann::json& parent, const char* key) {
    if (!parent.is_object())
        return nlohmann::json::object();
    auto found = parent.find(key);
    return found != parent.end() && found->is_object() ? *found : nlohmann::json::object();
}

nlohmann::json failure() {
    return {{"success", false}};
}

bool isFailure(const nlohmann::json& result) {
    if (!result.is_object())
        return false;
    auto found = result.find("success");
    return found != result.end() && found->is_boolean() && !found->get<bool>();
}

struct BusinessTeam {
    std::string teamId;
    std::string slug;
};

// The oldest team of the account other than the personal one.
BusinessTeam firstBusinessTeam() {
    SecureSettings& settings = SecureSettings::instance();
    if (!settings.isOpen())
        return {};
    try {
        const auto rows = settings.database().executor_ret<std::tuple<std::string, std::string>>(
            "SELECT team_id, team_slug FROM team_accounts WHERE team_id != 'local' "
            "ORDER BY created_time ASC, rowid ASC LIMIT 1;");
        if (rows.empty())
            return {};
        return {std::get<0>(rows.front()), std::get<1>(rows.front())};
    } catch (const std::exception& e) {
        if (Logger::isLevelEnabled(LogLevel::Debug))
            LogMessage(LogLevel::Debug, "VaultInfoWriter::writeTeamAuditSummary").append(e.what());
        return {};
    }
}

// What the team registry keeps about the vault: the stored user information
// for the team's primary vault, the registry record's meta for any other.
nlohmann::json infoOf(const Vault& vault, Vault& primary) {
    if (vault.getUuid() == kTeamPrimary)
        return JsonUtils::toPlainJson(CloudCredentials::getVaultUserInfo(vault.getUuid(), vault.getTeamId()));
    SharedVaults* registry = primary.sharedVaults();
    if (!registry)
        return nlohmann::json::object();
    auto record = registry->getVaultRecord(vault.getUuid(), false);
    return record && record->meta_info.is_object() ? record->meta_info : nlohmann::json::object();
}

std::int32_t size32(std::size_t n) {
    return static_cast<std::int32_t>(n);
}

} // namespace

nlohmann::json VaultInfoWriter::writeTeamAuditSummary() {
    const BusinessTeam team = firstBusinessTeam();
    if (team.teamId.empty())
        return failure();
    TeamManager& teams = TeamManager::instance();
    std::shared_ptr<Vault> primary = teams.getPrimaryVault(team.teamId);
    if (!primary)
        return failure();

    const auto vaults = teams.getVaults("all", team.teamId);
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& vault : vaults) {
        if (!vault || !vault->isOpen())
            continue;
        nlohmann::json entry = writeVaultAuditInfo(vault, infoOf(*vault, *primary));
        if (!isFailure(entry))
            entries.push_back(std::move(entry));
    }

    // The slug may have been cleared while the vaults were read.
    if (firstBusinessTeam().slug.empty())
        return nullptr;
    const Config& config = Config::instance();
    return {{"team_slug", team.slug},
            {"vault_count", vaults.size()},
            {"vaults", std::move(entries)},
            {"device", config.getDeviceInfo().toJson()},
            {"software", config.getSoftwareInfo().toJson()}};
}

nlohmann::json VaultInfoWriter::writeVaultAuditInfo(const std::shared_ptr<Vault>& vault,
                                                    const nlohmann::json& info) {
    if (!vault || !vault->isOpen() || info.is_null() || info.empty())
        return failure();
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, "VaultInfoWriter::writeVaultAuditInfo")
            .append("Writing the audit entry of vault")
            .append(vault->getUuid());

    nlohmann::json location = {{"drive_id", ""},    {"shared_drive_id", ""},
                               {"folder_id", ""},   {"folder_name", ""},
                               {"path", ""},        {"url", ""},
                               {"vault_space", ""}, {"site_id", ""},
                               {"ms_team_id", ""},  {"channel_id", ""}};
    std::string cloud;
    std::shared_ptr<Vault> primary = TeamManager::instance().getPrimaryVault(vault->getTeamId());
    if (!primary)
        return failure();

    if (vault->getKind() == VaultKind::TeamPrimary) {
        const int cloudId = integer(info, "cloud_id");
        const std::string space = text(info, "vault_space");
        if (cloudId == kMicrosoft365) {
            cloud = "microsoft_365";
            location["vault_space"] = space.empty() ? "one_drive" : space;
        } else if (cloudId == kGoogleWorkspace) {
            cloud = "googleworkspace";
            location["vault_space"] = space.empty() ? "google_drive" : space;
        }
    } else if (vault->getKind() == VaultKind::TeamSecondary) {
        try {
            const nlohmann::json where = VaultHelper::getVaultLocationInfo(info);
            location["path"] = text(where, "path");
            location["url"] = text(where, "web_url");
            location["vault_space"] = text(where, "vault_space");
            cloud = text(where, "cloud");

            const nlohmann::json folderInfo = object(info, "folderInfo");
            const nlohmann::json teamInfo = object(info, "teamInfo");
            const nlohmann::json siteInfo = object(info, "onedriveSiteInfo");
            const nlohmann::json teamsInfo = object(info, "ms_team_info");
            const nlohmann::json channelInfo = object(teamsInfo, "channel_info");
            const int cloudId = integer(teamInfo, "cloud_id");

            const std::string syncUrl = primary->sharedVaults()
                                            ? primary->sharedVaults()->getVaultSyncURL(vault->getUuid())
                                            : std::string();
            const nlohmann::json ids = VaultHelper::getDriveAndFolderIds(info, syncUrl, cloudId);
            if (isFailure(ids))
                return ids;
            location["folder_id"] = text(ids, "folder_id");
            location["folder_name"] = text(folderInfo, "ovelin_folder_name");
            location[cloudId == kGoogleWorkspace ? "shared_drive_id" : "drive_id"] = text(ids, "drive_id");
            if (!siteInfo.empty())
                location["site_id"] = text(siteInfo, "id");
            if (!teamsInfo.empty())
                location["ms_team_id"] = text(teamsInfo, "id");
            if (!channelInfo.empty())
                location["channel_id"] = text(channelInfo, "id");
        } catch (const std::exception& e) {
            // A registry record of an unexpected shape: the vault is left out.
            if (Logger::isLevelEnabled(LogLevel::Debug))
                LogMessage(LogLevel::Debug, "VaultInfoWriter::writeVaultAuditInfo").append(e.what());
            return failure();
        }
    }

    const VaultCreatorInfo creator = vault->getCreatorInfo();
    nlohmann::json entry = {
        {"location", std::move(location)},
        {"cloud", cloud},
        {"name", vault->getName()},
        {"vault_id", vault->getUuid()},
        {"team_id", vault->getTeamId()},
        {"pbkdf2_iteration_count", vault->getKdfIterations()},
        {"creator_email", creator.email},
        {"is_mounted_via_ovelin_hub",
         primary->sharedVaults() != nullptr && primary->sharedVaults()->isTeamSharedVault(vault->getUuid())},
        {"private", vault->getUuid() == kTeamPrimary}};

    // The master password is rated and dropped at once; only the score leaves.
    const auto strength = VaultHelper::getVaultPasswordStrength(vault->getUuid(), vault->getTeamId());
    if (!strength)
        return failure();
    entry["password_strength"] = strength->score;

    entry["have_keyfile"] = vault->hasKeyFile();
    entry["db_version"] = 6;
    entry["vault_read_only"] = vault->isReadOnly();
    entry["last_modified_time"] = vault->getLastModifiedTime();
    entry["last_modified_by_user"] = vault->getLastModifiedByUser();
    entry["last_password_changed_time"] = vault->getLastPasswordChangedTime();
    entry["last_password_changed_by"] = vault->getLastPasswordChangedBy();
    entry["c_tuid"] = creator.teamUserId;
    entry["lmb_tuid"] = vault->getLmbTuid();
    entry["lpcb_tuid"] = vault->getLpcbTuid();
    entry["items_audit"] = writeItemsAudit(vault);
    return entry;
}

nlohmann::json VaultInfoWriter::writeItemsAudit(const std::shared_ptr<Vault>& vault) {
    nlohmann::json audit = nlohmann::json::object();
    SecurityInspector* inspector = vault ? vault->securityInspector() : nullptr;
    if (!inspector)
        return audit;

    audit["expired"] = VaultExpiry::vaultExpiredItemCount(vault);
    audit["identical"] = vaultIdenticalPasswordCount(vault);
    audit["weak"] = inspector->getWeakPasswordItemCount();
    audit["compromised"] = inspector->getPwnedPasswordItemCount();
    // The website-security views come from whoever holds that data.
    audit["two_fa"] = size32(ItemCommandServices::auditItemUuids(*vault, "twoFA").size());
    audit["breached"] = size32(ItemCommandServices::auditItemUuids(*vault, "breached").size());
    audit["password_items_count"] = size32(inspector->getItemsHavingPasswordUUIDs().size());
    audit["excluded"] = size32(inspector->getExcludedPasswordItemUUIDs().size());
    audit["sso_identical"] =
        size32(SSODomainHandler().getItemsReusingSSOPasswords(vault->getUuid(), vault->getTeamId()).size());
    if (!AccountStatus::isPasskeyDisabled())
        audit["passkey_supported"] =
            size32(ItemCommandServices::auditItemUuids(*vault, "passkey_supported").size());
    if (AccountStatus::usePasswordRulesCompliance())
        audit["non_compliant"] = size32(inspector->getNonCompliantPasswordUUIDs().size());

    std::int32_t expiring = 0;
    for (const char* band : {"expire-tomorrow", "expire-week", "expiring-soon"}) {
        // The rules are read again for every band, as a policy update may land between them.
        const AuditRules rules = AuditRules::forTeam(vault->getTeamId());
        expiring +=
            size32(inspector->getExpiryBucketItemUUIDs(band, rules.expiryDays, rules.domainExpiry).size());
    }
    audit["expiring"] = expiring;
    audit["total_items"] = vault->itemManager() ? vault->itemManager()->getActiveItemCount() : 0;
    audit["attachments_count"] =
        vault->attachmentManager() ? vault->attachmentManager()->getAllAttachmentsCount(false) : 0;
    return audit;
}

} // namespace Ovelin
