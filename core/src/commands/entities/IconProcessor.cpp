#include "commands/entities/IconProcessor.h"

#include "commands/NotificationManager.h"
#include "commands/TeamManager.h"
#include "commands/entities/EntityServices.h"
#include "foundation/CommandException.h"
#include "foundation/Config.h"
#include "foundation/Logger.h"
#include "items/ItemManager.h"
#include "security/Base64.h"
#include "utils/DateUtils.h"
#include "utils/FileUtils.h"
#include "utils/StringUtils.h"
#include "vault/IconManager.h"
#include "vault/TemplatesManager.h"
#include "vault/Vault.h"
#include "vault/VaultHelper.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <tuple>

namespace Ovelin {

namespace {

constexpr std::uint64_t kIconTableMask = 64;
constexpr std::uint64_t kTemplateTableMask = 128;
constexpr std::int32_t kSyncDelaySeconds = 5;
constexpr const char* kDefaultVaultIcon = "vault/v3";
constexpr std::int32_t kRetryAllFaviconsReason = 7;

void requireObject(const nlohmann::json& data) {
    if (!data.is_object())
        throw nlohmann::json::type_error::create(302, "type must be object, but is " + std::string(data.type_name()),
                                                 &data);
}

std::string text(const nlohmann::json& data, const char* key, const std::string& fallback = "") {
    return data.contains(key) ? data.at(key).get<std::string>() : fallback;
}

// The icon file of a uuid in the temporary folder; empty for a uuid that may not name a file.
std::string iconFile(const std::string& uuid) {
    if (!VaultHelper::isCanonicalUuid(uuid))
        return {};
    const std::string folder = Config::instance().getTempPath();
    FileUtils::createDirectories(folder);
    return folder + uuid + ".png";
}

const char* kNotAUuid = "Icon uuid is not a valid uuid.";

} // namespace

void IconProcessor::processCommand(nlohmann::json& reply, const std::string& action, const nlohmann::json& data) {
    requireObject(data);
    const std::string vaultUuid = text(data, "vault_uuid");
    const std::string teamId = text(data, "team_id");
    if (teamId == "all-teams") {
        reply = makeErrorResponse("Icon command can't be processed for all teams, please specify specific teamID", 0);
        return;
    }
    const VaultList vaults = EntityServices::getVaults(vaultUuid, teamId);

    if (action == "get_all_custom_icons")
        reply = processGetAllCustomIcons(vaults, data);
    else if (action == "get_icon")
        reply = processGetIcon(vaults, data);
    else if (action == "save_icon")
        reply = processSaveIcon(vaults, data);
    else if (action == "delete_icon")
        reply = processDeleteIcon(data);
    else if (action == "get_fav_url_for_domain")
        reply = processGetFavUrlForDomain(data);
    else if (action == "retry_all_favicons") {
        EntityServices::updateAllFavUrls(kRetryAllFaviconsReason, nlohmann::json::object());
        reply = nlohmann::json{{"success", true}};
    } else if (action == "get_last_status_favicon") {
        EntityServices::queryFaviconLastStatus();
        reply = nlohmann::json{{"success", true}};
    } else if (action == "copy_icon_vault")
        reply = processCopyIconVault(data);
    else if (action == "get_icon_base64")
        reply = processGetIconBase64(vaults, data);
    else if (action == "create_icon_base64")
        reply = createIconWithBase64Data(data);
    else
        reply = makeErrorResponse(StringUtils::format("Unknown Value:'%s' for key -Action-.", action.c_str()), 0);
}

nlohmann::json IconProcessor::processGetAllCustomIcons(const VaultList& vaults, const nlohmann::json& data) {
    if (!data.contains("type") || !data["type"].is_number())
        return makeErrorResponse("Icon Type is not found or is not a number.", 0);
    const auto type = static_cast<CustomIconType>(data["type"].get<std::int32_t>());
    std::set<std::string> taken;
    std::vector<std::pair<std::int64_t, nlohmann::json>> kept;
    for (const auto& vault : vaults) {
        auto* icons = vault ? vault->iconManager() : nullptr;
        if (!icons || !vault->isOpen())
            continue;
        for (const auto& [uuid, path, updatedAt] : icons->getAllCustomIcons(type)) {
            if (!taken.insert(uuid).second)
                continue;
            kept.emplace_back(updatedAt, nlohmann::json{{"path", path},
                                                        {"uuid", uuid},
                                                        {"vault_uuid", vault->getUuid()},
                                                        {"team_id", vault->getTeamId()}});
        }
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    nlohmann::json list = nlohmann::json::array();
    for (auto& entry : kept)
        list.push_back(std::move(entry.second));
    return nlohmann::json{{"icons", list}, {"success", true}};
}

nlohmann::json IconProcessor::processGetIcon(const VaultList& vaults, const nlohmann::json& data) {
    const std::string uuid = text(data, "icon_uuid");
    if (uuid.empty())
        return makeErrorResponse("Icon uuid is not found or is empty", 0);
    if (!VaultHelper::isCanonicalUuid(uuid))
        return makeErrorResponse(kNotAUuid, 0);
    for (const auto& vault : vaults) {
        auto* icons = vault ? vault->iconManager() : nullptr;
        if (!icons)
            continue;
        const std::string path = icons->getCustomIconFilePath(uuid);
        if (!path.empty())
            return nlohmann::json{{"path", path}, {"success", true}};
    }
    return makeErrorResponse("Icon not found for given uuid.", 0);
}

nlohmann::json IconProcessor::processSaveIcon(const VaultList& vaults, const nlohmann::json& data) {
    if (vaults.empty())
        throw std::out_of_range("No vault to save the icon in.");
    const std::shared_ptr<Vault>& vault = vaults.front();
    const std::string uuid = text(data, "icon_uuid");
    const std::string path = text(data, "path");
    const auto bytes = FileUtils::readBytesFromFile(path);
    if (!bytes || !bytes->hasBytes())
        return makeErrorResponse("File not found on path.", 0);
    const std::int32_t type = data.contains("type") ? data["type"].get<std::int32_t>() : -1;
    if (type == -1)
        return makeErrorResponse("Icon type missing in data", 0);
    if (bytes->length >= kMaxIconBytes)
        return makeErrorResponse("Icon data size is greater than expected. " + std::to_string(bytes->length),
                                 kOversizedIconCode);
    if (!VaultHelper::isCanonicalUuid(uuid))
        return makeErrorResponse(kNotAUuid, 0);
    auto* icons = vault->iconManager();
    const bool stored = icons && icons->addOrUpdateCustomIconData(uuid, bytes, static_cast<CustomIconType>(type),
                                                                   currentTimeSeconds());
    if (stored) {
        vault->setDirty(kIconTableMask, true);
        EntityServices::scheduleSync(vault->getUuid(), vault->getTeamId(), kSyncDelaySeconds);
    }
    return nlohmann::json{{"success", stored}};
}

nlohmann::json IconProcessor::processDeleteIcon(const nlohmann::json& data) {
    const std::string uuid = text(data, "icon_uuid");
    const std::string teamId = text(data, "team_id");
    if (uuid.empty())
        return makeErrorResponse("Icon uuid is not found or is empty.", 0);
    // The uuid becomes a file name: nothing is removed for one that is not a uuid.
    if (!VaultHelper::isCanonicalUuid(uuid))
        return makeErrorResponse(kNotAUuid, 0);
    if (teamId.empty())
        return makeErrorResponse("Empty team ID for deleting icon", 0);

    const std::string file = iconFile(uuid);
    if (!file.empty() && FileUtils::fileExists(file))
        FileUtils::deleteFile(file);

    for (const auto& vault : EntityServices::getVaults("all", teamId)) {
        if (!vault || !vault->isOpen() || vault->isReadOnly())
            continue;
        auto* icons = vault->iconManager();
        if (!icons || !icons->deleteIconData(uuid))
            continue;
        std::string iconUuid = uuid;
        if (auto* templates = vault->templatesManager()) {
            if (!templates->resetTemplateIconsForCustomUUID(iconUuid).empty())
                vault->setDirty(kTemplateTableMask, true);
        }
        vault->setDirty(kIconTableMask, true);
    }

    // Vaults of any team that show this icon fall back to the default vault icon.
    for (const auto& vault : TeamManager::instance().getAllVaults()) {
        if (!vault || vault->getIcon() != uuid)
            continue;
        vault->setIcon(kDefaultVaultIcon, false);
        NotificationManager::instance().notify("reload", "vault", "{}", vault->getUuid(), vault->getTeamId());
    }
    return nlohmann::json{{"success", true}};
}

nlohmann::json IconProcessor::processGetFavUrlForDomain(const nlohmann::json& data) {
    nlohmann::json copy = data;
    if (!EntityServices::isFaviconEnabled())
        return makeErrorResponse("Favicon disabled", 0);
    const std::string domain = data.contains("domain") && !data["domain"].is_null() ? data["domain"].get<std::string>()
                                                                                     : std::string();
    const bool replace = data.contains("replace_prev_favicon") ? data["replace_prev_favicon"].get<bool>() : false;
    const std::string url = EntityServices::getOrFetchFavUrl(domain, copy, replace);
    copy["fav_url"] = url;
    copy["success"] = data.contains("domain") && !data["domain"].is_null();
    return copy;
}

nlohmann::json IconProcessor::processCopyIconVault(const nlohmann::json& data) {
    const std::string target = text(data, "target_vault_uuid");
    const std::string source = text(data, "src_vault_uuid");
    const std::string sourceTeam = text(data, "src_team_id");
    const std::string targetTeam = text(data, "target_team_id");
    const std::string uuid = text(data, "uuid");
    const std::int32_t type = data.contains("type") ? data["type"].get<std::int32_t>() : 0;
    if (uuid.empty() || target.empty())
        return makeErrorResponse("Empty Icon or vault UUID", 0);
    if (!VaultHelper::isCanonicalUuid(uuid))
        return makeErrorResponse(kNotAUuid, 0);
    const auto sourceVault = EntityServices::getVault(source, sourceTeam);
    if (!sourceVault || !sourceVault->iconManager())
        return makeErrorResponse("Source vault not found", 0);
    const auto targetVault = EntityServices::getVault(target, targetTeam);
    if (!targetVault || !targetVault->iconManager())
        return makeErrorResponse("Target vault not found", 0);
    const auto bytes = sourceVault->iconManager()->getIconDataForUUID(uuid);
    if (!bytes || !bytes->hasBytes())
        return makeErrorResponse("Source icon data not found to copy", 0);
    const bool stored = targetVault->iconManager()->addOrUpdateCustomIconData(
        uuid, bytes, static_cast<CustomIconType>(type), currentTimeSeconds());
    targetVault->setDirty(kIconTableMask, true);
    EntityServices::scheduleSync(target, targetTeam, kSyncDelaySeconds);
    return nlohmann::json{{"success", stored}};
}

nlohmann::json IconProcessor::processGetIconBase64(const VaultList& vaults, const nlohmann::json& data) {
    const std::string uuid = text(data, "icon_uuid");
    if (uuid.empty())
        return makeErrorResponse("Empty Icon UUID in data", 0);
    nlohmann::json reply;
    for (const auto& vault : vaults) {
        auto* icons = vault ? vault->iconManager() : nullptr;
        if (!icons)
            continue;
        const auto bytes = icons->getIconDataForUUID(uuid);
        if (bytes && bytes->hasBytes()) {
            reply = nlohmann::json{{"success", true},
                                   {"value", Base64::encode(bytes->data, static_cast<std::size_t>(bytes->length))}};
            break;
        }
        reply = nlohmann::json{{"success", false}};
    }
    return reply;
}

nlohmann::json IconProcessor::createIconWithBase64Data(nlohmann::json data) {
    const std::string encoded = text(data, "base_64");
    const std::string uuid = text(data, "icon_uuid");
    if (!VaultHelper::isCanonicalUuid(uuid))
        return makeErrorResponse(kNotAUuid, 0);
    const std::size_t length = Base64::expectedLength(encoded.data(), encoded.size());
    auto decoded = std::make_unique<SecureMemory::ByteArray>(nullptr, static_cast<std::int32_t>(length));
    if (!Base64::decodeInto(encoded.data(), encoded.size(), decoded->data, length))
        return nlohmann::json{{"success", false}};
    const std::string path = iconFile(uuid);
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, "Ovelin::IconProcessor::createIconWithBase64Data").append("the temp path : ").append(path);
    // A file that could not be written is no icon for the user interface to show.
    if (!FileUtils::writeBytesToFile(decoded, path))
        return makeErrorResponse("Unable to write the icon file.", 0);
    return nlohmann::json{{"success", true}, {"path", path}};
}

} // namespace Ovelin
