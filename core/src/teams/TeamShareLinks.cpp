// Member records, the link id codec, share links, restore sync types and the
// folder lookup of shared vaults.
#include "teams/TeamShareProcessor.h"

#include "foundation/Config.h"
#include "security/AccountStatus.h"
#include "security/Base64.h"
#include "teams/ITeamAccount.h"
#include "teams/ITeamShareAdaptor.h"
#include "utils/StringUtils.h"

#include <cstring>
#include <stdexcept>

namespace Ovelin {

namespace {

using json = nlohmann::json;

constexpr const char* kShareScheme = "ovelinshare://vault?";
// The share link's payload is broken into groups of this size so that mail
// clients do not wrap it.
constexpr int kLinkGroupLength = 50;

// The object under key; an absent or null member counts as an empty object.
json objectAt(const json& record, const char* key) {
    auto found = record.find(key);
    if (found == record.end() || found->is_null())
        return json::object();
    return *found;
}

} // namespace

json TeamShareProcessor::memberFromServerRecord(const json& record) {
    const json owner = objectAt(objectAt(record, "group"), "owner");
    const json user = objectAt(record, "user");
    const std::string ownerEmail = owner.value("email", std::string());
    json member = json::object();
    member["is_manager"] = record.value("is_manager", false);
    member["is_readonly"] = record.value("is_readonly", false);
    member["is_autofill_only"] = record.value("is_autofill_only", false);
    member["revoked"] = record.value("revoked", false);
    member["shared_by"] = objectAt(record, "shared_by").value("email", std::string());
    member["shared_at"] = record.value("created_date", std::string());
    member["created_by"] = ownerEmail;
    member["created_date"] = owner.value("created_date", std::string());
    member["modified_date"] = owner.value("modified_date", std::string());
    member["is_owner"] = ownerEmail == user.value("email", std::string());
    member["teamuser_id"] = user.value("teamuser_id", std::string());
    return member;
}

std::string TeamShareProcessor::effectiveVaultSpace(const HubVaultRecord& record, const std::string& teamId) {
    const std::string& kind = record.vault.vaultSpace;
    // A folder on a personal drive that someone else created reached this
    // user as a share, not as a place of their own.
    if ((kind == "one_drive" || kind == "google_drive") &&
        !AccountStatus::isKnownEmail(record.vault.creatorEmail, teamId))
        return "shared";
    return kind;
}

std::unique_ptr<secure_string> TeamShareProcessor::encodeLinkId(const std::string& folderId,
                                                                const std::string& driveId) {
    // Keys are sorted: the text is {"d":...,"i":...} without blanks.
    const json location = {{"i", folderId}, {"d", driveId}};
    const auto text = SecureMemory::makeSecureString(location.dump().c_str());
    auto linkId = Base64::encodeSecureUrl(text);
    // The URL alphabet ends the text at the first padding character.
    if (linkId)
        linkId->resize(std::strlen(linkId->c_str()));
    return linkId;
}

json TeamShareProcessor::decodeLinkId(const std::string& linkId) {
    const std::string compact = StringUtils::removeCharacters(linkId, "-");
    const auto decoded = Base64::decodeSecureUrl(SecureMemory::makeSecureString(compact.c_str()));
    if (!decoded)
        throw std::runtime_error("The link id does not decode");
    if (decoded->empty())
        return json::object();
    return json::parse(decoded->begin(), decoded->end());
}

std::string TeamShareProcessor::buildShareLink(const json& request) {
    if (!request.is_object() || !request.contains("drive_id") || !request.contains("folder_id") ||
        !request.contains("vault_uuid"))
        return {};
    const auto linkId =
        encodeLinkId(request.at("folder_id").get<std::string>(), request.at("drive_id").get<std::string>());
    if (!linkId || linkId->empty())
        return {};
    std::string payload = std::string(kShareScheme) + "l-id=" + std::string(linkId->c_str(), linkId->size());
    const std::string encoded = Base64::encode(payload.data(), payload.size());
    return Config::instance().getAppLaunchBaseUrl() + "#/" +
           StringUtils::insertEvery(encoded, "-", kLinkGroupLength);
}

std::int32_t TeamShareProcessor::syncTypeForVaultSpace(const std::string& kind) {
    VaultSyncType type = VaultSyncType::RESTORE_SHARED_WITH_ME_VAULT;
    if (kind == "one_drive" || kind == "google_drive")
        type = VaultSyncType::RESTORE_FROM_MY_DRIVE;
    else if (kind == "sites" || kind == "shared_drives")
        type = VaultSyncType::RESTORE_FROM_VAULT_SPACE;
    else if (kind == "teams" || kind == "chats")
        type = VaultSyncType::RESTORE_FROM_TEAM;
    return static_cast<std::int32_t>(type);
}

json TeamShareProcessor::findFolderInfo(const std::string& teamId, const std::string& driveId,
                                        const std::string& folderId) {
    const std::shared_ptr<ITeamAccount> account = teamAccount(teamId);
    const json listing = account->getSharedWithMe(driveId, std::string(), json::object());
    if (!listing.value("success", false))
        return listing;
    for (const json& folder : listing.value("folders", json::array())) {
        if (folder.value("id", std::string()) == folderId) {
            json found = folder;
            found["success"] = true;
            return found;
        }
    }
    return account->getFolderInfo(driveId, folderId);
}

} // namespace Ovelin
