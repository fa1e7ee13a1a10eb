#pragma once

#include "hub/SharingTypes.h"
#include "security/SecureMemory.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Ovelin {

class Core;
class ITeamAccount;

// What a shared-vault link names: the vault's cloud location (from its link
// id), its hub vault group and its uuid.
struct ShareLinkData {
    nlohmann::json location = nlohmann::json::object(); // drive_id and folder_id, or empty
    std::string groupId;                                // g-id
    std::string vaultId;                                // v-id
    bool invalid = false;                               // the link or its link id did not parse
};

// The hub's record of a vault shared with the user, and the reply of the
// fetch (null for a default record).
struct HubVaultRecord {
    SharedVaultData vault;
    nlohmann::json reply;
};

// Answers the "team_share" commands: browsing a business team's cloud drive,
// creating and finding vault folders, mounting shared vaults, and listing,
// granting and revoking access to them. Holds no state of its own: every
// command works on the team registry, the team's cloud account, the hub
// services and the account server, synchronously on the caller's thread.
//
// Every command gets a reply: processCommand turns each exception of a
// handler into an error reply.
class TeamShareProcessor {
public:
    using json = nlohmann::json;
    // lower-case e-mail -> member object
    using MemberMap = std::unordered_map<std::string, json>;

    TeamShareProcessor() = default;
    TeamShareProcessor(const TeamShareProcessor&) = delete;
    TeamShareProcessor& operator=(const TeamShareProcessor&) = delete;

    // The core root's processor.
    static TeamShareProcessor& instance();

    // The reply as compact JSON text (sorted keys, UTF-8 not escaped). Throws
    // when the reply holds text that is not valid UTF-8.
    std::string handleCommand(const std::string& action, const json& data);
    // The dispatcher; never throws.
    json processCommand(const std::string& action, const json& data);

    // ---- browsing: places, folders, channels ------------------------------
    json getPrimaryBusinessTeamInfo(json& reply);
    json listSharedWithMe(json& reply, const json& data, const std::string& teamId);
    json getDirectoryItems(json& reply, const json& data, const std::string& teamId);
    json getVaultSpaces(json& reply, const std::string& teamId, bool isSharingVault);
    json searchVaultSpaces(json& reply, const std::string& teamId, const std::string& searchText,
                           bool isSharingVault);
    json getVaultSpaceData(json& reply, const json& data);
    json getVaultSpaceDirItems(json& reply, const std::string& teamId, const json& data);
    json fetchStarredVaults(json& reply, const json& data, const std::string& teamId);
    json getMyJoinedTeams(json& reply, const json& data);
    json getTeamsChannels(json& reply, const json& data);
    json getTeamsChannelFolders(json& reply, const json& data);
    json getSiteMembers(json& reply, const std::string& teamId, const json& data);
    json createVaultSpacePath(json& reply, const json& data);
    json getVaultFromPath(json& reply, const json& data);

    // Moves the folders whose name ends with ".ovelin" from "folders" to
    // "vault_folders" when asked; otherwise the listing comes back unchanged.
    static json splitVaultFolders(const json& listing, bool isSharingVault);

    // ---- vault location and member search ----------------------------------
    // The command's cloud_vault_info flattened and overlaid by the command
    // data. Throws SharingCommandException -1691 for a missing location.
    static json mergeVaultLocation(const json& data);
    json getUsersAndGroups(json& reply, const std::string& teamId, const json& data);

    // ---- member records, link ids, share links ----------------------------
    static json memberFromServerRecord(const json& record);
    std::string effectiveVaultSpace(const HubVaultRecord& record, const std::string& teamId);
    static std::unique_ptr<secure_string> encodeLinkId(const std::string& folderId,
                                                       const std::string& driveId);
    // Throws when the text does not decode or is not JSON.
    static json decodeLinkId(const std::string& linkId);
    // The invitation link of a cloud-only share, or the empty text.
    static std::string buildShareLink(const json& request);
    static std::int32_t syncTypeForVaultSpace(const std::string& kind);
    json findFolderInfo(const std::string& teamId, const std::string& driveId, const std::string& folderId);

    // ---- share links and mounting -------------------------------------------
    json downloadVaultFromLink(const std::string& teamId, const std::string& link, bool automount);
    static ShareLinkData parseShareLink(const std::string& link);
    HubVaultRecord fetchHubVaultData(const std::string& groupId);
    json reportMountingFailure(const json& failure);
    json mountSharedVault(const std::string& teamId, const json& request, bool automount);
    json fetchSharedVault(json& reply, const json& request, const std::string& teamId, int downloadKind,
                          bool automount);

    // ---- recipients, sharing data, hub membership -------------------------
    json checkRecipients(json& reply, const json& data, const std::string& teamId);
    // e-mail -> address code; throws SharingCommandException when the account
    // server fails without naming addresses.
    std::unordered_map<std::string, std::int32_t>
    validateSharingEmails(const std::vector<std::string>& emails);
    void getSharingData(VaultSharingRequest& sharingData, const json& data, const std::string& vaultUuid,
                        const std::string& teamId);
    json getServerPermissions(const std::string& vaultUuid, const std::string& teamId);
    static MemberMap mapHubUsersByEmail(const json& membership, const std::string& exclude);
    static MemberMap mapHubGroupsByEmail(const json& membership, const std::string& exclude);

    // ---- classifying permission entries ------------------------------------
    // The state one addPermissionEntries call shares with its entry builders.
    struct PermissionListing {
        json& reply;
        const std::string& teamId;
        MemberMap& hubUsers;
        MemberMap& hubGroups;
        json permission; // the permission being classified
    };
    void addPermissionEntries(const json& permissions, json& reply, const std::string& teamId,
                              MemberMap& hubUsers, MemberMap& hubGroups);
    void addHubUserEntry(PermissionListing& listing, const json& user, const std::string& perId,
                         bool isRevokable, bool inherited, const std::string& role);
    void addGroupEntry(PermissionListing& listing, const json& groupUser, const std::string& perId,
                       bool isRevokable, const std::string& role);
    json splitGroupMembers(const std::string& teamId, const json& group, MemberMap& hubGroups);

    // ---- listing permissions -------------------------------------------------
    json listPermissions(json& reply, const std::string& teamId, const json& data);
    json listSpacePermissions(json& reply, const std::string& vaultUuid, const std::string& teamId,
                              const json& location);
    json listFolderPermissions(json& reply, const std::string& vaultUuid, const std::string& teamId,
                               const json& location);
    json validateCloudMembers(const json& listReply, const json& managers);

    // ---- sharing and revoking -------------------------------------------------
    json shareVaultWithMembers(json& reply, const std::string& teamId, const json& data);
    json shareToVaultSpaceMembers(json& reply, const std::string& teamId, const json& data);
    json filterRecipientsByRole(json& reply, const json& recipientCheck, const std::string& role);
    static bool isRoleInsufficient(const std::string& currentRole, const std::string& requestedRole);
    static void addMembersToSharingData(VaultSharingRequest& sharingData, const json& members);
    json revokeAccessFromSpaceMembers(json& reply, const std::string& teamId, const json& data);
    json revokeMemberAccess(json& reply, const std::string& teamId, const json& data);

    // The team's cloud account, never null; throws std::out_of_range for a
    // team without one.
    static std::shared_ptr<ITeamAccount> teamAccount(const std::string& teamId);
};

// Binds the "team_share" command type to the core root's processor.
void installTeamShareServices(Core& core);

} // namespace Ovelin
