// Who may open a shared business vault: recipient checks, the vault's hub
// membership, the permission listing, sharing with members and revoking.
#include "teams/TeamShareProcessor.h"

#include "account/AccountServerApiHandler.h"
#include "commands/TeamManager.h"
#include "commands/VaultProcessor.h"
#include "events/EventManager.h"
#include "foundation/CommandException.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "hub/AuxServices.h"
#include "hub/CloudVaultData.h"
#include "hub/CryptoOperations.h"
#include "hub/HubSharingServices.h"
#include "hub/SharingApiWorker.h"
#include "hub/SharingDataHandler.h"
#include "hub/SharingSyncWorker.h"
#include "security/AccountStatus.h"
#include "teams/ITeamAccount.h"
#include "teams/ITeamShareAdaptor.h"
#include "teams/TeamVaultAggregator.h"
#include "utils/StringUtils.h"
#include "vault/Vault.h"

#include <exception>

namespace Ovelin {

namespace {

using json = nlohmann::json;

// Address codes of the sharing checks.
constexpr std::int32_t kInactiveUser = -1847;
constexpr std::int32_t kUnknownUser = -1846;
constexpr std::int32_t kUnknownToDirectory = -1683;
constexpr std::int32_t kNoUserKey = -1596;
constexpr std::int32_t kConflictingKeys = -1588;
constexpr std::int32_t kNoAddressProblem = -1700;
constexpr std::int32_t kRoleTooLow = -1680;
constexpr std::int32_t kHubAccessDenied = -1692;
constexpr std::int32_t kScopeMissing = -958;
constexpr std::int32_t kAddonScopeMissing = -955;
constexpr std::int32_t kOneDriveTeamCloud = 15;
constexpr std::int32_t kGoogleDriveTeamCloud = 16;
constexpr int kPrimarySyncDelaySeconds = 5;

bool isEmptyValue(const json& value) {
    return value.is_null() || ((value.is_object() || value.is_array()) && value.empty());
}

// The "success" of an answer; false when absent or when the answer is no
// object (an operation the account kind does not implement answers null).
bool succeeded(const json& answer) {
    return answer.is_object() && answer.value("success", false);
}

void debugLine(const char* context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

// Appends to the reply's list, creating it when absent; a key holding
// anything but an array is the JSON library's type error.
void appendTo(json& reply, const char* key, json entry) {
    json& list = reply[key];
    list.push_back(std::move(entry));
}

// The one element of a value that counts as holding one: the first element
// of an array, the first value of an object, the value itself otherwise.
const json& firstOf(const json& users) {
    if (users.is_array())
        return users.at(0);
    if (users.is_object())
        return users.begin().value();
    return users;
}

std::shared_ptr<TeamVaultAggregator> registry() {
    return TeamManager::instance().teamVaultAggregator();
}

std::shared_ptr<Vault> openPrimaryVault(const std::string& teamId) {
    std::shared_ptr<Vault> primary = registry()->getPrimaryVault(teamId);
    if (!primary || !primary->isOpen())
        throw SharingCommandException("Either vault is not present or is not open.", -1, 0, json::object());
    return primary;
}

std::shared_ptr<SharingApiWorker> sharingWorker() {
    return HubSharingServices::hooks().sharingApiWorker();
}

void logSharingEvent(const char* name, const std::string& teamId, const json& data, const json& context) {
    EventManager::instance().logSharingEvent(name, teamId, data, context, false);
}

} // namespace

// ---- recipients ----------------------------------------------------------------

json TeamShareProcessor::checkRecipients(json& reply, const json& data, const std::string& teamId) {
    const json recipients = data.value("recipients", json::array());
    json prepared = json::object();
    std::vector<std::string> allEmails;
    json typedEmails = json::array();
    for (const json& recipient : recipients) {
        const std::string mail = recipient.value("mail", std::string());
        const std::string type = recipient.value("type", std::string());
        const std::string name = recipient.value("displayName", std::string());
        prepared[mail] = {{"email", mail},
                          {"name", name},
                          {"type", "userMailID"},
                          {"cloud_group_info", json::array()},
                          {"role", recipient.value("role", std::string())}};
        allEmails.push_back(mail);
        // Picked from a search, the cloud knows the address; typed, it may not.
        if (name.empty() && type.empty())
            typedEmails.push_back(mail);
    }

    const json answer = accountServerApi().validateTeamEmails(allEmails);
    if (!answer.at("success").get<bool>()) {
        const json inactive = answer.value("inactive_user", json::array());
        const json notFound = answer.value("user_not_found", json::array());
        if (!inactive.empty())
            reply = {{"invalid_emails", inactive}, {"error_code", kInactiveUser}, {"success", false}};
        else if (!notFound.empty())
            reply = {{"invalid_emails", notFound}, {"error_code", kUnknownUser}, {"success", false}};
        else
            reply = answer;
        return reply;
    }

    if (!typedEmails.empty()) {
        const json checked = teamAccount(teamId)->validateRecipients(typedEmails);
        // An account kind without a directory check knows of no bad address.
        const json invalid =
            checked.is_object() ? checked.value("invalid_emails", json::object()) : json::object();
        if (!isEmptyValue(invalid)) {
            reply = {{"invalid_emails", invalid}, {"error_code", kUnknownToDirectory}, {"success", false}};
            return reply;
        }
    }
    reply = {{"recipients", std::move(prepared)}, {"success", true}};
    return reply;
}

std::unordered_map<std::string, std::int32_t>
TeamShareProcessor::validateSharingEmails(const std::vector<std::string>& emails) {
    std::unordered_map<std::string, std::int32_t> codes;
    // Keys are lower-case: the lists compare addresses regardless of case.
    const auto mark = [&codes](const json& list, std::int32_t code) {
        for (const json& email : list)
            codes.emplace(StringUtils::toLower(email.get<std::string>()), code);
    };

    const json answer = accountServerApi().validateTeamEmails(emails);
    if (!answer.at("success").get<bool>()) {
        const std::int32_t errorCode = answer.value("error_code", std::int32_t{0});
        const std::string description = answer.value("description", std::string());
        const std::int32_t serverType = answer.value("server_type", std::int32_t{0});
        const json inactive = answer.value("inactive_user", json::array());
        const json notFound = answer.value("user_not_found", json::array());
        if (inactive.empty() && notFound.empty())
            throw SharingCommandException(description, errorCode, serverType, json::object());
        mark(inactive, kInactiveUser);
        mark(notFound, kUnknownUser);
    }
    if (AccountStatus::isHubVaultSharingEnabled()) {
        const json keys = AuxServices::instance().cryptoOperations()->apiWorker().fetchUserKeys(emails);
        mark(keys.value("inactive_emails", json::array()), kInactiveUser);
        mark(keys.value("emails_without_key", json::array()), kNoUserKey);
        mark(keys.value("conflicted_emails", json::array()), kConflictingKeys);
    }
    return codes;
}

// ---- sharing data and hub membership ------------------------------------------------

void TeamShareProcessor::getSharingData(VaultSharingRequest& sharingData, const json& data,
                                        const std::string& vaultUuid, const std::string& teamId) {
    constexpr const char* context = "Ovelin::TeamShareProcessor::getSharingData";
    const std::shared_ptr<TeamVaultAggregator> vaults = registry();
    const std::shared_ptr<Vault> primary = vaults->getPrimaryVault(teamId);
    if (!primary)
        throw SharingCommandException("Primary vault does not exist.", -1, 0, json::object());
    if (!primary->isOpen()) {
        debugLine(context, "Error while fetching data. DB is closed." + vaultUuid);
        throw SharingCommandException("Sharing data cannot be fetched.", -971, 0, json::object());
    }
    const std::shared_ptr<Vault> vault = vaults->getVault(vaultUuid, teamId);
    if (!vault || !vault->isOpen()) {
        debugLine(context, "Error while fetching vault with UUID" + vaultUuid);
        throw SharingCommandException("Vault does not exist.", -1, 0, json::object());
    }
    const json& cloudVaultInfo = data.at("cloud_vault_info");
    VaultSharingRequest fresh;
    fresh.isReadOnly = data.value("is_readonly", false);
    fresh.isManager = data.value("is_manager", false);
    fresh.isAutofillOnly = data.value("is_autofill_only", false);
    fresh.name = vault->getName();
    fresh.vault = CloudVaultData::createVaultDataObject(vaultUuid, teamId, cloudVaultInfo);
    sharingData = std::move(fresh);
}

json TeamShareProcessor::getServerPermissions(const std::string& vaultUuid, const std::string& teamId) {
    constexpr const char* context = "Ovelin::TeamShareProcessor::getServerPermissions";
    json managers = json::array();
    try {
        const std::string groupId = SharingDataHandler::instance().vaultGroupId(vaultUuid, teamId);
        if (!groupId.empty())
            return sharingWorker()->fetchGroupMembers(groupId);

        // The group is made in the background; meanwhile the hub may already
        // know the vault's group under its cloud location.
        SharingSyncWorker::instance().startSharingGroupCreation(vaultUuid, teamId);
        const json location =
            VaultProcessor::processGetCloudVaultInfo({{"vault_uuid", vaultUuid}, {"team_id", teamId}});
        VaultSharingRequest sharingData;
        getSharingData(sharingData, location, vaultUuid, teamId);
        const std::shared_ptr<SharingApiWorker> worker = sharingWorker();
        const json answer = worker->fetchVaultGroupId(sharingData);
        const std::string newGroupId = answer.value("vault_group_id", std::string());
        managers = answer.value("managers_list", json::array());
        if (!newGroupId.empty()) {
            json reply = worker->fetchGroupMembers(newGroupId);
            reply["managers_list"] = managers;
            return reply;
        }
        if (answer.value("error_code", std::int32_t{0}) == kHubAccessDenied)
            return answer;
        return {{"success", true}};
    } catch (const CommandException& e) {
        debugLine(context, std::string("Error while fetching ovelin shared permissions.") + e.what());
        json reply = e.toJson();
        reply["managers_list"] = managers;
        return reply;
    } catch (const std::exception& e) {
        debugLine(context, std::string("Error while fetching ovelin shared permissions.") + e.what());
        return {{"success", false}, {"managers_list", managers}};
    }
}

TeamShareProcessor::MemberMap TeamShareProcessor::mapHubUsersByEmail(const json& membership,
                                                                     const std::string& exclude) {
    MemberMap users;
    if (isEmptyValue(membership))
        return users;
    for (const json& record : membership.value("group_members", json::array())) {
        // Members who came through a cloud group are listed with their group.
        if (!isEmptyValue(record.value("cloud_group_info", json::object())))
            continue;
        const std::string email = record.value("user", json::object()).value("email", std::string());
        if (email.empty() || email == exclude)
            continue;
        users[StringUtils::toLower(email)] = memberFromServerRecord(record);
    }
    return users;
}

TeamShareProcessor::MemberMap TeamShareProcessor::mapHubGroupsByEmail(const json& membership,
                                                                      const std::string& exclude) {
    MemberMap groups;
    if (isEmptyValue(membership))
        return groups;
    for (const json& record : membership.value("group_members", json::array())) {
        const json group = record.value("cloud_group_info", json::object());
        if (group.is_null() || (group.is_object() && group.empty()))
            continue;
        const std::string groupKey = StringUtils::toLower(group.value("email", std::string()));
        const std::string email =
            StringUtils::toLower(record.value("user", json::object()).value("email", std::string()));
        if (email.empty() || StringUtils::equalsIgnoreCase(email, exclude))
            continue;
        groups[groupKey][email] = memberFromServerRecord(record);
    }
    return groups;
}

// ---- classifying permission entries ---------------------------------------------

void TeamShareProcessor::addPermissionEntries(const json& permissions, json& reply, const std::string& teamId,
                                              MemberMap& hubUsers, MemberMap& hubGroups) {
    PermissionListing listing{reply, teamId, hubUsers, hubGroups, json()};
    for (const json& permission : permissions.value("value", json::array())) {
        const json users = permission.value("users", json::array());
        if (isEmptyValue(users))
            continue;
        listing.permission = permission;
        const std::string perId = permission.value("per_id", std::string());
        const std::string role = permission.value("role", std::string());
        const bool isRevokable = permission.value("is_revokable", true);
        const bool inherited = permission.value("inherited", false);

        if (users.size() == 1) {
            const json& user = firstOf(users);
            if (user.value("is_group_email", false)) {
                addGroupEntry(listing, user, perId, isRevokable, role);
                continue;
            }
            if (hubUsers.count(StringUtils::toLower(user.value("email", std::string()))) != 0) {
                addHubUserEntry(listing, user, perId, isRevokable, inherited, role);
                continue;
            }
        }

        // A permission shared by several people: the hub members among them
        // are listed on their own, without the permission's id, and the
        // permission itself stays a cloud entry.
        const std::string entryPerId = users.size() == 1 ? perId : std::string();
        for (const json& user : users) {
            if (user.value("is_group_email", false))
                addGroupEntry(listing, user, entryPerId, isRevokable, role);
            else if (hubUsers.count(StringUtils::toLower(user.value("email", std::string()))) != 0)
                addHubUserEntry(listing, user, entryPerId, isRevokable, inherited, role);
        }
        appendTo(reply, "cloud_shared",
                 {{"users", users},
                  {"per_id", perId},
                  {"is_revokable", isRevokable},
                  {"is_readonly", permission.value("read_only", false)},
                  {"role", role},
                  {"inherited", inherited}});
    }
}

void TeamShareProcessor::addHubUserEntry(PermissionListing& listing, const json& user,
                                         const std::string& perId, bool isRevokable, bool inherited,
                                         const std::string& role) {
    const std::string key = StringUtils::toLower(user.value("email", std::string()));
    const json& member = listing.hubUsers.at(key);
    const bool cloudReadOnly = listing.permission.value("read_only", false);
    json entry = member;
    json listed = user;
    listed["teamuser_id"] = entry.value("teamuser_id", std::string());
    entry["users"] = json::array({std::move(listed)});
    entry.erase("teamuser_id");
    // The hub grants write access while the cloud folder only lets them read.
    entry["is_access_restricted"] = !member.value("is_readonly", true) && cloudReadOnly;
    entry["per_id"] = perId;
    entry["is_revokable"] = isRevokable;
    entry["vault_space_read_only"] = cloudReadOnly;
    entry["role"] = role;
    entry["inherited"] = inherited;
    appendTo(listing.reply, "ovelin_shared", std::move(entry));
    listing.hubUsers.erase(key);
}

void TeamShareProcessor::addGroupEntry(PermissionListing& listing, const json& groupUser,
                                       const std::string& perId, bool isRevokable, const std::string& role) {
    const json group = {{"email", groupUser.value("email", std::string())},
                        {"id", groupUser.value("id", std::string())}};
    const json split = splitGroupMembers(listing.teamId, group, listing.hubGroups);
    const bool cloudReadOnly = listing.permission.value("read_only", false);
    const json onHub = split.value("shared_on_aux_server", json::array());
    const json onCloud = split.value("shared_on_cloud", json::array());
    if (isEmptyValue(onHub)) {
        appendTo(listing.reply, "cloud_shared",
                 {{"users", json::array({groupUser})},
                  {"per_id", perId},
                  {"role", role},
                  {"is_revokable", isRevokable},
                  {"is_readonly", cloudReadOnly},
                  {"members_list", {{"shared_on_aux_server", json::array()}, {"shared_on_cloud", onCloud}}}});
        return;
    }
    json entry = split.value("server_permissions", json::object());
    entry["users"] = json::array({groupUser});
    entry["per_id"] = perId;
    entry["role"] = role;
    entry["is_revokable"] = isRevokable;
    entry["is_access_restricted"] = !entry.value("is_readonly", true) && cloudReadOnly;
    entry["vault_space_read_only"] = cloudReadOnly;
    entry["members_list"] = {{"shared_on_aux_server", onHub}, {"shared_on_cloud", onCloud}};
    appendTo(listing.reply, "ovelin_shared", std::move(entry));
    listing.hubGroups.erase(StringUtils::toLower(group.at("email").get<std::string>()));
}

json TeamShareProcessor::splitGroupMembers(const std::string& teamId, const json& group,
                                           MemberMap& hubGroups) {
    json result = {{"shared_on_cloud", json::array()}, {"shared_on_aux_server", json::array()}};
    const ITeamAccount::TextMap members =
        teamAccount(teamId)->getGroupMembers(group.value("id", std::string()));
    const auto hubGroup = hubGroups.find(StringUtils::toLower(group.value("email", std::string())));
    for (const auto& [email, name] : members) {
        json member = {{"email", email}, {"name", name}};
        const std::string key = StringUtils::toLower(email);
        if (hubGroup != hubGroups.end() && hubGroup->second.is_object() && hubGroup->second.contains(key)) {
            result["server_permissions"] = hubGroup->second.at(key);
            result["shared_on_aux_server"].push_back(std::move(member));
        } else {
            result["shared_on_cloud"].push_back(std::move(member));
        }
    }
    return result;
}

// ---- listing permissions -------------------------------------------------------------

json TeamShareProcessor::listPermissions(json& reply, const std::string& teamId, const json& data) {
    const json location = mergeVaultLocation(data);
    const std::string vaultUuid = data.value("vault_uuid", std::string());
    switch (static_cast<VaultSyncType>(location.value("sync_type", std::int32_t{0}))) {
    case VaultSyncType::CREATE_ON_VAULT_SPACE:
    case VaultSyncType::RESTORE_FROM_VAULT_SPACE:
    case VaultSyncType::CREATE_ON_TEAM:
    case VaultSyncType::RESTORE_FROM_TEAM:
        return listSpacePermissions(reply, vaultUuid, teamId, location);
    default:
        return listFolderPermissions(reply, vaultUuid, teamId, location);
    }
}

json TeamShareProcessor::listFolderPermissions(json& reply, const std::string& vaultUuid,
                                               const std::string& teamId, const json& location) {
    reply = {{"ovelin_shared", json::array()}, {"cloud_shared", json::array()}};
    const bool hubSharing = AccountStatus::isHubVaultSharingEnabled();
    const std::int32_t cloudId = location.at("cloud_id").get<std::int32_t>();
    const std::shared_ptr<ITeamAccount> account = teamAccount(teamId);
    const std::string ownEmail = account->getTeamAccountInfo().email_id;

    MemberMap hubUsers;
    MemberMap hubGroups;
    if (hubSharing) {
        json membership = getServerPermissions(vaultUuid, teamId);
        if (!succeeded(membership)) {
            reply = std::move(membership);
            return reply;
        }
        hubUsers = mapHubUsersByEmail(membership, ownEmail);
        hubGroups = mapHubGroupsByEmail(membership, ownEmail);
    }

    const json permissions = account->getFolderPermissions(location);
    // The direct permissions first: a hub member found there is not listed
    // again for a share link.
    addPermissionEntries(permissions.value("direct_permissions", json::object()), reply, teamId, hubUsers,
                         hubGroups);
    addPermissionEntries(permissions.value("link_permissions", json::object()), reply, teamId, hubUsers,
                         hubGroups);
    reply["cloud_id"] = cloudId;
    reply["fetchVaultUUID"] = vaultUuid;
    reply["success"] = true;
    return reply;
}

json TeamShareProcessor::listSpacePermissions(json& reply, const std::string& vaultUuid,
                                              const std::string& teamId, const json& location) {
    reply = {{"ovelin_shared", json::array()}};
    const bool hubSharing = AccountStatus::isHubVaultSharingEnabled();
    const std::int32_t cloudId = location.at("cloud_id").get<std::int32_t>();
    json membership = json::object();
    json managers = json::object();
    MemberMap hubUsers;
    MemberMap hubGroups;
    if (hubSharing) {
        membership = getServerPermissions(vaultUuid, teamId);
        if (!succeeded(membership) && !membership.contains("managers_list")) {
            reply = std::move(membership);
            return reply;
        }
        managers = membership.value("managers_list", json::array());
        hubUsers = mapHubUsersByEmail(membership, teamId);
    }

    const std::shared_ptr<ITeamAccount> account = teamAccount(teamId);
    const std::string msTeamId = location.value("ms_team_id", std::string());
    const std::string channelId = location.value("channel_id", std::string());
    const std::string channelType = location.value("channel_type", std::string());
    // Private and shared channels have their own members; everything else
    // shares the place's group.
    const json permissions =
        !msTeamId.empty() && !channelId.empty() && (channelType == "private" || channelType == "shared")
            ? account->getChannelMembers(location)
            : account->checkCanShare(location);

    if (permissions.is_object() && permissions.contains("success") &&
        !permissions.at("success").get<bool>()) {
        const std::int32_t code = permissions.value("error_code", std::int32_t{0});
        if (code != kScopeMissing) {
            reply = permissions;
            return reply;
        }
        const std::string scope = permissions.value("required_scope", std::string());
        bool addon = false;
        for (const json& added : AccountStatus::addonScopes())
            addon = addon || (added.is_string() && added.get<std::string>() == scope);
        reply = json::object();
        if (addon) {
            reply["error_code"] = kAddonScopeMissing;
        } else {
            reply["required_scopes"] = json::array({scope});
            reply["error_code"] = kScopeMissing;
        }
        reply["server_type"] = 1;
        reply["success"] = false;
        return reply;
    }

    addPermissionEntries(permissions, reply, teamId, hubUsers, hubGroups);
    json validated = validateCloudMembers(reply, managers);
    reply["cloud_shared"] = validated["all_emails"];
    reply["members_have_write_access"] = permissions.value("members_have_write_access", true);
    reply["group_id"] = permissions.value("group_id", std::string());
    bool ok = true;
    if (hubSharing && !succeeded(membership)) {
        // The hub's member list could not be read: the managers it named are
        // shown apart from the cloud-only members.
        reply["cloud_shared"] = std::move(validated["cloud_shared"]);
        reply["managers_list"] = std::move(validated["managers_list"]);
        reply["error_code"] = kHubAccessDenied;
        ok = false;
    }
    reply["can_share"] = permissions.value("canShare", true);
    reply["cloud_id"] = cloudId;
    reply["fetchVaultUUID"] = vaultUuid;
    reply["success"] = ok;
    return reply;
}

json TeamShareProcessor::validateCloudMembers(const json& listReply, const json& managers) {
    json entries = listReply.value("cloud_shared", json::array());
    std::unordered_map<std::string, std::string> managerNames;
    for (const json& manager : managers)
        managerNames[StringUtils::toLower(manager.value("email", std::string()))] =
            manager.value("name", std::string());

    std::vector<std::string> emails;
    for (const json& entry : entries) {
        const json users = entry.value("users", json::array());
        if (!isEmptyValue(users))
            emails.push_back(firstOf(users).value("email", std::string()));
    }
    const std::unordered_map<std::string, std::int32_t> codes =
        emails.empty() ? std::unordered_map<std::string, std::int32_t>() : validateSharingEmails(emails);

    json result = {{"cloud_shared", json::array()}, {"managers_list", json::array()}};
    for (json& entry : entries) {
        const json users = entry.value("users", json::array());
        if (isEmptyValue(users))
            continue;
        json user = firstOf(users);
        const std::string key = StringUtils::toLower(user.value("email", std::string()));
        const auto code = codes.find(key);
        user["user_validation_error"] = code == codes.end() ? kNoAddressProblem : code->second;
        entry["users"] = json::array({user});
        if (managerNames.count(key) != 0)
            result["managers_list"].push_back(std::move(user));
        else
            result["cloud_shared"].push_back(entry);
    }
    result["all_emails"] = std::move(entries);
    return result;
}

// ---- sharing -----------------------------------------------------------------------

bool TeamShareProcessor::isRoleInsufficient(const std::string& currentRole,
                                            const std::string& requestedRole) {
    const bool writerLevel = currentRole == "fileOrganizer" || currentRole == "organizer" ||
                             currentRole == "writer" || currentRole == "owner";
    const bool readerLevel = currentRole == "commenter" || currentRole == "reader";
    if (writerLevel && (requestedRole == "reader" || requestedRole == "writer"))
        return false;
    if (readerLevel && requestedRole == "reader")
        return false;
    return true;
}

json TeamShareProcessor::filterRecipientsByRole(json& reply, const json& recipientCheck,
                                                const std::string& role) {
    reply = recipientCheck;
    json kept = json::array();
    json failed = json::array();
    for (const json& entry : recipientCheck.value("recipients", json::object())) {
        if (isRoleInsufficient(entry.value("role", std::string()), role))
            failed.push_back({{"email", entry.value("email", std::string())}, {"error_code", kRoleTooLow}});
        else
            kept.push_back(entry);
    }
    reply["recipients"] = std::move(kept);
    reply["failed_recipients"] = std::move(failed);
    reply["success"] = true;
    return reply;
}

void TeamShareProcessor::addMembersToSharingData(VaultSharingRequest& sharingData, const json& members) {
    for (const json& member : members) {
        const std::string email = member.at("email").get<std::string>();
        sharingData.recipientEmails.push_back(email);
        const json group = member.value("cloud_group_info", json());
        if (!isEmptyValue(group))
            sharingData.cloudGroupMembers.emplace(email, group);
    }
}

json TeamShareProcessor::shareVaultWithMembers(json& reply, const std::string& teamId, const json& data) {
    json check;
    checkRecipients(check, data, teamId);
    if (!check.value("success", false)) {
        reply = std::move(check);
        return reply;
    }

    json request = mergeVaultLocation(data);
    const json cloudVaultInfo = data.value("cloud_vault_info", json());
    const bool canShare = data.value("can_share", true);
    const std::string vaultUuid = data.value("vault_uuid", std::string());
    const std::int32_t cloudId = request.at("cloud_id").get<std::int32_t>();

    if (cloudId == kGoogleDriveTeamCloud && !canShare) {
        // Without the right to change the folder's permissions, only members
        // whose drive role already gives the access asked for can be added.
        const bool readOnly = data.at("is_readonly").get<bool>();
        json filtered;
        filterRecipientsByRole(filtered, check, readOnly ? "reader" : "writer");
        check = std::move(filtered);
        const json kept = check.value("recipients", json::array());
        if (isEmptyValue(kept)) {
            reply = {{"sharing_success", json::array()},
                     {"sharing_failed", check.value("failed_recipients", json::array())},
                     {"success", true}};
            return reply;
        }
    }

    request["vault_uuid"] = vaultUuid;
    request["is_readonly"] = data.value("is_readonly", true);
    const bool hubSharing = AccountStatus::isHubVaultSharingEnabled();
    const std::string link = hubSharing ? std::string() : buildShareLink(request);
    const json members = check.value("recipients", json::object());

    VaultSharingRequest sharingData;
    json targets = json::array();
    if (hubSharing) {
        getSharingData(sharingData, data, vaultUuid, teamId);
        addMembersToSharingData(sharingData, members);
        const std::shared_ptr<Vault> primary = openPrimaryVault(teamId);
        json answer = sharingWorker()->shareVault(primary, vaultUuid, teamId, sharingData);
        if (!succeeded(answer)) {
            reply = std::move(answer);
            return reply;
        }
        targets = answer.value("recipients", json::array());
    } else {
        request["message"] = data.value("message", std::string()) + "\n" + link;
    }

    json emails = json::array();
    for (const json& member : members) {
        const std::string email = member.at("email").get<std::string>();
        emails.push_back(email);
        if (!hubSharing)
            targets.push_back({{"email", email}});
    }
    request["recipients"] = emails;
    // Through the hub the member learns of the vault from the program, not
    // from a cloud invitation.
    request["sendInvitation"] = !hubSharing;

    if (canShare) {
        json answer = teamAccount(teamId)->shareFolderWithUsers(request);
        if (!succeeded(answer)) {
            reply = std::move(answer);
            return reply;
        }
    }

    json permission = json::object();
    if (hubSharing) {
        permission["is_readonly"] = sharingData.isReadOnly;
        permission["is_manager"] = sharingData.isManager;
        permission["is_autofill_only"] = sharingData.isAutofillOnly;
    } else {
        permission["is_readonly"] = data.value("is_readonly", true);
    }
    const json event = {{"vault_uuid", vaultUuid},
                        {"target_users", targets},
                        {"target_users_count", targets.size()},
                        {"vault_cloud_location", cloudVaultInfo.value("vault_space", std::string())},
                        {"permission", permission}};
    const std::shared_ptr<Vault> vault = registry()->getVault(vaultUuid, teamId);
    if (!vault)
        throw CommandException("Vault not found.", -1);
    logSharingEvent(data.value("is_update_access", false) ? "shared_vault_permission_updated"
                                                          : "shared_vault",
                    teamId, event, {{"vault_name", vault->getName()}});

    reply = {{"sharing_success", request["recipients"]},
             {"sharing_failed", check.value("failed_recipients", json::object())},
             {"success", true}};
    return reply;
}

json TeamShareProcessor::shareToVaultSpaceMembers(json& reply, const std::string& teamId, const json& data) {
    if (!AccountStatus::isHubVaultSharingEnabled())
        throw SharingCommandException("Vault sharing not enabled.", -1699, 0, json::object());
    mergeVaultLocation(data);
    const json cloudGroup = data.value("cloud_group_info", json::object());
    const json recipients = data.value("recipients", json::array());
    if (isEmptyValue(recipients))
        throw SharingCommandException("No recipients exist in the group.", -1682, 0, json::object());
    const std::string vaultUuid = data.at("vault_uuid").get<std::string>();

    VaultSharingRequest sharingData;
    getSharingData(sharingData, data, vaultUuid, teamId);
    for (const json& recipient : recipients) {
        const std::string mail = recipient.value("mail", std::string());
        sharingData.recipientEmails.push_back(mail);
        // Every member reached the vault through the same group.
        if (!isEmptyValue(cloudGroup))
            sharingData.cloudGroupMembers.emplace(mail, cloudGroup);
    }

    const std::shared_ptr<Vault> primary = openPrimaryVault(teamId);
    reply = sharingWorker()->shareVault(primary, vaultUuid, teamId, sharingData);
    if (succeeded(reply)) {
        // The hub share is recorded in the primary vault: it goes to the
        // user's other devices with its next sync.
        HubSharingServices::hooks().scheduleSync(primary->getUuid(), teamId, kPrimarySyncDelaySeconds);
        const json targets = reply.value("recipients", json::array());
        const json event = {
            {"vault_uuid", vaultUuid},
            {"target_users", targets},
            {"target_users_count", targets.size()},
            {"vault_cloud_location",
             data.value("cloud_vault_info", json::object()).value("vault_space", std::string())},
            {"permission",
             {{"is_manager", sharingData.isManager},
              {"is_readonly", sharingData.isReadOnly},
              {"is_autofill_only", sharingData.isAutofillOnly}}}};
        logSharingEvent(data.value("is_update_access", false) ? "shared_vault_permission_updated"
                                                              : "shared_vault",
                        teamId, event, {{"vault_name", sharingData.name}});
    }
    return reply;
}

// ---- revoking ----------------------------------------------------------------------

json TeamShareProcessor::revokeAccessFromSpaceMembers(json& reply, const std::string& teamId,
                                                      const json& data) {
    // Both are required before anything reaches the hub.
    const std::string vaultUuid = data.at("vault_uuid").get<std::string>();
    data.at("group_id").get<std::string>();
    const json users = data.value("users_list", json::array());

    std::vector<std::string> permissionIds;
    json targets = json::array();
    for (const json& member : users) {
        const std::string email = member.value("email", std::string());
        const std::string teamUserId = member.value("teamuser_id", std::string());
        // Access that comes from the drive or a group has no permission of
        // its own on the folder.
        if (!member.value("inherited", false))
            permissionIds.push_back(member.value("per_id", std::string()));
        targets.push_back({{"email", email}, {"teamuser_id", teamUserId}});
    }

    const std::string groupId = SharingDataHandler::instance().vaultGroupId(vaultUuid, teamId);
    json answer = sharingWorker()->removeGroupMembers(groupId, {{"members", targets}});
    if (!answer.at("success").get<bool>()) {
        reply = std::move(answer);
        return reply;
    }

    json request = mergeVaultLocation(data);
    const json event = {
        {"vault_uuid", vaultUuid}, {"target_users", targets}, {"target_users_count", targets.size()}};
    const json context = {
        {"vault_name", data.value("cloud_vault_info", json::object()).value("name", std::string())}};

    // On SharePoint and Teams the folder's permissions belong to the place.
    if (request.value("cloud_id", std::int32_t{1}) == kOneDriveTeamCloud) {
        logSharingEvent("shared_vault_revoked", teamId, event, context);
        reply = std::move(answer);
        return reply;
    }
    if (request.value("can_share", true)) {
        const std::shared_ptr<ITeamAccount> account = teamAccount(teamId);
        for (const std::string& perId : permissionIds) {
            request["per_id"] = perId;
            json removed = account->removePermission(request);
            if (!removed.at("success").get<bool>()) {
                reply = std::move(removed);
                return reply;
            }
        }
    }
    logSharingEvent("shared_vault_revoked", teamId, event, context);
    reply = {{"success", true}};
    return reply;
}

json TeamShareProcessor::revokeMemberAccess(json& reply, const std::string& teamId, const json& data) {
    const std::string vaultUuid = data.value("vault_uuid", std::string());
    const std::string email = data.value("email", std::string());
    const std::string teamUserId = data.value("teamuser_id", std::string());
    const json target = {{"email", email}, {"teamuser_id", teamUserId}};
    const bool onHub = data.at("ovelin_shared").get<bool>();

    if (onHub) {
        const bool isGroup = data.value("is_group_email", false);
        const std::string groupId = SharingDataHandler::instance().vaultGroupId(vaultUuid, teamId);
        const std::shared_ptr<SharingApiWorker> worker = sharingWorker();
        json answer = isGroup ? worker->removeCloudGroupMembers(groupId, data.value("id", std::string()))
                              : worker->removeGroupMember(groupId, email, teamUserId);
        if (!succeeded(answer)) {
            reply = std::move(answer);
            return reply;
        }
    }

    const bool keepCloudPermission = data.value("is_shared", false);
    const json location = mergeVaultLocation(data);
    const std::string perId = location.value("per_id", std::string());
    bool done = true;
    if (!perId.empty() && !keepCloudPermission)
        done = succeeded(teamAccount(teamId)->removePermission(location));
    if (!done) {
        reply = {{"success", false}};
        return reply;
    }

    logSharingEvent(
        "shared_vault_revoked", teamId,
        {{"vault_uuid", vaultUuid}, {"target_users", json::array({target})}, {"target_users_count", 1u}},
        {{"vault_name", data.value("cloud_vault_info", json::object()).value("name", std::string())}});
    reply = {{"success", true}};
    return reply;
}

} // namespace Ovelin
