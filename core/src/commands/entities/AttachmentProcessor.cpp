#include "commands/entities/AttachmentProcessor.h"

#include "commands/entities/EntityServices.h"
#include "foundation/CommandException.h"
#include "foundation/Logger.h"
#include "items/Item.h"
#include "items/ItemManager.h"
#include "security/Base64.h"
#include "utils/DateUtils.h"
#include "utils/FileUtils.h"
#include "utils/StringUtils.h"
#include "vault/Attachment.h"
#include "vault/AttachmentManager.h"
#include "vault/Vault.h"
#include "vault/VaultSettings.h"

#include <cmath>
#include <limits>

namespace Ovelin {

namespace {

constexpr std::uint64_t kAttachmentTableMask = 32;
constexpr std::int32_t kSyncDelaySeconds = 5;

void requireObject(const nlohmann::json& data) {
    if (!data.is_object())
        throw nlohmann::json::type_error::create(302, "type must be object, but is " + std::string(data.type_name()),
                                                 &data);
}

std::string text(const nlohmann::json& data, const char* key) {
    return data.contains(key) ? data.at(key).get<std::string>() : std::string();
}

void debugVault(const char* context, const std::string& vaultUuid, const std::string& teamId) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(vaultUuid).append(teamId);
}

// The vault of a request when it has an attachment table (and, if asked, is
// open); null, with a Debug line under context, otherwise.
std::shared_ptr<Vault> attachmentVault(const char* context, const std::string& vaultUuid,
                                       const std::string& teamId, bool mustBeOpen = false) {
    auto vault = EntityServices::getVault(vaultUuid, teamId);
    if (vault && vault->attachmentManager() && (!mustBeOpen || vault->isOpen()))
        return vault;
    debugVault(context, vaultUuid, teamId);
    return nullptr;
}

bool validAttachmentList(const nlohmann::json& data) {
    return data.contains("attachments") && data["attachments"].is_array() && !data["attachments"].empty();
}

void noteRefusal(nlohmann::json& reply, AttachmentManager& store) {
    if (!store.lastError.empty())
        reply["error"] = store.lastError;
}

bool touchItem(const std::shared_ptr<Vault>& vault, const std::string& itemUuid) {
    auto* items = vault->itemManager();
    return items && items->updateLastModifiedForUuid(itemUuid, static_cast<std::int64_t>(currentTimeSeconds()));
}

} // namespace

std::unique_ptr<Attachment> AttachmentProcessor::attachmentFromJson(const nlohmann::json& value, std::string& error) {
    requireObject(value);
    for (const char* key : {"name", "uuid", "mime", "item_uuid"}) {
        if (!value.contains(key) || !value[key].is_string()) {
            error = std::string("Key '") + key + "' is missing or is not a string.";
            return nullptr;
        }
    }
    for (const char* key : {"updated_at", "orde", "size"}) {
        if (!value.contains(key) || !value[key].is_number()) {
            error = std::string("Key '") + key + "' is missing or is not a number.";
            return nullptr;
        }
    }
    const auto int32 = [&](const char* key) {
        const double d = value[key].get<double>();
        if (!(d >= std::numeric_limits<std::int32_t>::min() && d <= std::numeric_limits<std::int32_t>::max()))
            return std::int32_t{0};
        return static_cast<std::int32_t>(d);
    };
    auto attachment = std::make_unique<Attachment>();
    attachment->name = value["name"].get<std::string>();
    attachment->uuid = value["uuid"].get<std::string>();
    attachment->mime = value["mime"].get<std::string>();
    attachment->item_uuid = value["item_uuid"].get<std::string>();
    const double updated = value["updated_at"].get<double>();
    attachment->updated_at = updated >= 0 && updated < 9.2e18 ? static_cast<std::int64_t>(updated) : 0;
    attachment->created_at = attachment->updated_at;
    attachment->orde = int32("orde");
    attachment->size = int32("size");
    return attachment;
}

nlohmann::json AttachmentProcessor::attachmentToJson(const Attachment& attachment) {
    return nlohmann::json{{"name", attachment.name},
                          {"mime", attachment.mime},
                          {"item_uuid", attachment.item_uuid},
                          {"updated_at", static_cast<std::uint64_t>(attachment.updated_at < 0 ? 0 : attachment.updated_at)},
                          {"orde", attachment.orde},
                          {"uuid", attachment.uuid},
                          {"size", attachment.size}};
}

std::string AttachmentProcessor::safeFileName(const std::string& name, const std::string& fallback) {
    std::string out = StringUtils::removeCharacters(name, "/\\");
    // Removing one ".." can join two dots into a new one, so repeat until none is left.
    for (auto at = out.find(".."); at != std::string::npos; at = out.find(".."))
        out.erase(at, 2);
    out = StringUtils::trim(out);
    return out.empty() ? fallback : out;
}

void AttachmentProcessor::notifyItemAttachmentChanged(const std::string& itemUuid, const std::shared_ptr<Vault>& vault) {
    auto* items = vault ? vault->itemManager() : nullptr;
    if (!items || !items->getItemForUuid(itemUuid))
        return;
    EntityServices::postItemsChanged({itemUuid}, vault, "item_attachment_changed");
}

void AttachmentProcessor::logAttachmentCount(const std::shared_ptr<Vault>& vault) {
    if (!vault->isPrimaryKind() || !vault->attachmentManager() || !vault->vaultSettings())
        return;
    const auto samples = vault->vaultSettings()->getSampleItemUUIDs();
    EntityServices::logUsageEvent("attachment_count", vault->attachmentManager()->getAllAttachmentsCountForAnalytics(samples));
}

void AttachmentProcessor::processCommand(nlohmann::json& reply, const std::string& action, const nlohmann::json& data) {
    requireObject(data);
    if (action == "export_attachment")
        reply = processExportAttachment(data);
    else if (action == "get_for_item")
        reply = processGetAttachmentsForItem(data);
    else if (action == "get_data")
        reply = processGetDataAttachment(data);
    else if (action == "add_attachment")
        reply = processAddAttachment(data);
    else if (action == "delete_attachment")
        reply = processDeleteAttachment(data);
    else if (action == "update_attachment")
        reply = processUpdateAttachment(data);
    else if (action == "rename_attachment")
        reply = processRenameAttachment(data);
    else if (action == "fetch_attachment")
        reply = processFetchAttachment(data);
    else
        reply = makeErrorResponse(
            StringUtils::format("AttachmentManager: Unknown action:'%s' for type 'Attachment'.", action.c_str()), 0);
}

nlohmann::json AttachmentProcessor::processAddAttachment(const nlohmann::json& data) {
    if (!validAttachmentList(data))
        return makeErrorResponse("Attachments list is missing/malformed.", 0);
    const std::string vaultUuid = text(data, "vault_uuid");
    const std::string teamId = text(data, "team_id");
    const auto vault = EntityServices::getVault(vaultUuid, teamId);
    if (!vault || !vault->attachmentManager())
        return makeErrorResponse("Vault not found for given uuid.", 0);
    AttachmentManager& store = *vault->attachmentManager();

    nlohmann::json reply = nlohmann::json::object();
    nlohmann::json added = nlohmann::json::array();
    for (const auto& element : data["attachments"]) {
        std::string error;
        auto attachment = attachmentFromJson(element, error);
        if (!attachment)
            return makeErrorResponse("Attachment data malformed. Error: " + error, 0);
        const std::string path = text(element, "path");
        if (path.empty())
            return makeErrorResponse("Path not found/empty in Attachment data.", 0);
        const auto bytes = FileUtils::readBytesFromFile(path);
        if (!bytes || !bytes->hasBytes())
            return makeErrorResponse("File on the Path " + path + " could not be read.", 0);
        if (bytes->length > kMaxAttachmentBytes)
            return makeErrorResponse("Attachment is very large.", 0);
        const bool stored = store.addAttachment(attachment, bytes);
        reply["success"] = stored;
        if (stored) {
            vault->setDirty(kAttachmentTableMask, true);
            notifyItemAttachmentChanged(attachment->item_uuid, vault);
            added.push_back(attachment->uuid);
        } else {
            noteRefusal(reply, store);
        }
    }
    const std::string itemUuid = text(data["attachments"][0], "item_uuid");
    const bool touched = touchItem(vault, itemUuid);
    if (!added.empty())
        EntityServices::logItemEvent("attachment_added", vault->getTeamId(),
                                     nlohmann::json{{"vault_uuid", vaultUuid},
                                                    {"item_uuid", itemUuid},
                                                    {"attachment_uuid", added},
                                                    {"attachments_count", static_cast<std::uint64_t>(added.size())}});
    logAttachmentCount(vault);
    if (!touched)
        return makeErrorResponse("Cannot update last modified timestamp", 0);
    return reply;
}

nlohmann::json AttachmentProcessor::processUpdateAttachment(const nlohmann::json& data) {
    if (!validAttachmentList(data))
        return makeErrorResponse("Attachments list is missing/malformed.", 0);
    const std::string vaultUuid = data.at("vault_uuid").get<std::string>();
    const std::string teamId = text(data, "team_id");
    const auto vault =
        attachmentVault("Ovelin::AttachmentProcessor::processUpdateAttachment", vaultUuid, teamId);
    if (!vault)
        return makeErrorResponse("Vault not found for given uuid.", 0);
    AttachmentManager& store = *vault->attachmentManager();
    nlohmann::json reply = nlohmann::json::object();
    for (const auto& element : data["attachments"]) {
        std::string error;
        auto attachment = attachmentFromJson(element, error);
        if (!attachment)
            return makeErrorResponse("Attachment data malformed. Error:" + error, 0);
        const bool stored = store.updateAttachment(attachment);
        reply["success"] = stored;
        if (stored) {
            vault->setDirty(kAttachmentTableMask, true);
            notifyItemAttachmentChanged(attachment->item_uuid, vault);
        } else {
            noteRefusal(reply, store);
        }
    }
    if (!touchItem(vault, text(data["attachments"][0], "item_uuid")))
        return makeErrorResponse("Cannot update last modified timestamp", 0);
    return reply;
}

nlohmann::json AttachmentProcessor::processRenameAttachment(const nlohmann::json& data) {
    const std::string name = text(data, "name");
    const std::string uuid = text(data, "uuid");
    const std::string vaultUuid = text(data, "vault_uuid");
    const std::string teamId = text(data, "team_id");
    if (name.empty())
        return makeErrorResponse("Title is not found/empty", 0);
    if (uuid.empty())
        return makeErrorResponse("Attachments list is missing/empty", 0);
    if (vaultUuid.empty())
        return makeErrorResponse("Vault UUID not found/empty", 0);
    if (teamId.empty())
        return makeErrorResponse("TeamID list is missing/empty", 0);
    const auto vault =
        attachmentVault("Ovelin::AttachmentProcessor::processRenameAttachment", vaultUuid, teamId);
    if (!vault)
        return makeErrorResponse("Vault not found for given uuid.", 0);
    AttachmentManager& store = *vault->attachmentManager();
    nlohmann::json reply = nlohmann::json::object();
    const bool renamed = store.renameAttachment(uuid, name);
    if (renamed) {
        vault->setDirty(kAttachmentTableMask, true);
        EntityServices::scheduleSync(vaultUuid, teamId, kSyncDelaySeconds);
    } else {
        noteRefusal(reply, store);
    }
    reply["success"] = renamed;
    return reply;
}

nlohmann::json AttachmentProcessor::processDeleteAttachment(const nlohmann::json& data) {
    const std::string uuid = text(data, "uuid");
    const std::string vaultUuid = text(data, "vault_uuid");
    const std::string teamId = text(data, "team_id");
    if (uuid.empty())
        return makeErrorResponse("Empty Attachment UUID found in data.", 0);
    if (vaultUuid.empty())
        return makeErrorResponse("Empty Vault UUID found in data.", 0);
    if (teamId.empty())
        return makeErrorResponse("Empty team ID found in data.", 0);
    const auto vault = EntityServices::getVault(vaultUuid, teamId);
    if (!vault || !vault->isOpen() || !vault->attachmentManager())
        return makeErrorResponse("Vault not found/open for UUID : " + vaultUuid, 0);
    const std::string itemUuid = text(data, "item_uuid");
    AttachmentManager& store = *vault->attachmentManager();
    nlohmann::json reply = nlohmann::json::object();
    const bool deleted = store.deleteAttachment(uuid);
    if (deleted) {
        vault->setDirty(kAttachmentTableMask, true);
        notifyItemAttachmentChanged(itemUuid, vault);
        EntityServices::logItemEvent("attachment_deleted", vault->getTeamId(),
                                     nlohmann::json{{"item_uuid", itemUuid},
                                                    {"vault_uuid", vaultUuid},
                                                    {"attachment_uuid", uuid},
                                                    {"attachments_count", 1}});
    } else {
        noteRefusal(reply, store);
    }
    const bool touched = touchItem(vault, itemUuid);
    reply["success"] = deleted && touched;
    logAttachmentCount(vault);
    return reply;
}

nlohmann::json AttachmentProcessor::processGetAttachmentsForItem(const nlohmann::json& data) {
    const std::string itemUuid = text(data, "uuid");
    const std::string vaultUuid = text(data, "vault_uuid");
    const std::string teamId = text(data, "team_id");
    if (itemUuid.empty())
        return makeErrorResponse("Empty Item UUID found in data.", 0);
    if (vaultUuid.empty())
        return makeErrorResponse("Empty Vault UUID found in data.", 0);
    if (teamId.empty())
        return makeErrorResponse("Empty team ID found in data.", 0);
    const auto vault = EntityServices::getVault(vaultUuid, teamId);
    if (!vault || !vault->isOpen() || !vault->attachmentManager())
        return makeErrorResponse("Vault not found/open for UUID : " + vaultUuid, 0);
    AttachmentManager& store = *vault->attachmentManager();
    nlohmann::json list = nlohmann::json::array();
    for (const auto& attachment : store.getAttachmentsForItem(itemUuid)) {
        nlohmann::json entry = attachmentToJson(*attachment);
        bool exists = attachment->internal != 0;
        if (!exists) {
            const std::string path = store.externalFilePath(attachment->uuid);
            exists = !path.empty() && FileUtils::fileExists(path);
        }
        entry["exists"] = exists;
        entry["vault_uuid"] = vault->getUuid();
        list.push_back(std::move(entry));
    }
    return nlohmann::json{{"attachments", list}, {"success", true}};
}

nlohmann::json AttachmentProcessor::processFetchAttachment(const nlohmann::json& data) {
    const std::string uuid = text(data, "uuid");
    const std::string vaultUuid = text(data, "vault_uuid");
    const std::string teamId = text(data, "team_id");
    if (uuid.empty())
        return makeErrorResponse("Attachment UUID not found/empty in data.", 0);
    if (vaultUuid.empty())
        return makeErrorResponse("Vault UUID not found/empty in data.", 0);
    if (teamId.empty())
        return makeErrorResponse("Team ID not found/empty in data.", 0);
    const auto vault =
        attachmentVault("Ovelin::AttachmentProcessor::processFetchAttachment", vaultUuid, teamId, true);
    if (!vault)
        return makeErrorResponse("Vault not found for given uuid.", 0);
    const auto bytes = vault->attachmentManager()->getDataForAttachment(uuid);
    if (!bytes || bytes->length < 0)
        return makeErrorResponse("Unable to get attachment data", 0);
    return nlohmann::json{{"data", Base64::encode(bytes->data, static_cast<std::size_t>(bytes->length))},
                          {"success", true}};
}

nlohmann::json AttachmentProcessor::processGetDataAttachment(const nlohmann::json& data) {
    const std::string uuid = text(data, "uuid");
    const std::string path = text(data, "path");
    const std::string vaultUuid = text(data, "vault_uuid");
    const std::string teamId = text(data, "team_id");
    if (uuid.empty())
        return makeErrorResponse("Attachment UUID not found/empty in data.", 0);
    if (path.empty())
        return makeErrorResponse("Path not found/empty in data.", 0);
    if (vaultUuid.empty())
        return makeErrorResponse("Vault UUID not found/empty in data.", 0);
    if (teamId.empty())
        return makeErrorResponse("Team ID not found/empty in data.", 0);
    const auto vault =
        attachmentVault("Ovelin::AttachmentProcessor::processGetDataAttachment", vaultUuid, teamId);
    if (!vault)
        return makeErrorResponse("Vault not found for given uuid.", 0);
    if (!vault->isOpen()) {
        debugVault("Ovelin::AttachmentProcessor::processGetDataAttachment", vaultUuid, teamId);
        return makeErrorResponse("The specified vault is not opne.", 0);
    }
    AttachmentManager& store = *vault->attachmentManager();
    const auto attachment = store.getAttachmentForUUID(uuid);
    if (!attachment)
        return makeErrorResponse("Attachment not found for the given UUID.", 0);
    const auto bytes = attachment->internal != 0 ? store.getInternalDataForAttachment(uuid)
                                                 : store.getExternalDataForAttachment(uuid);
    nlohmann::json reply = nlohmann::json::object();
    bool written = false;
    if (bytes && bytes->length >= 0) {
        written = FileUtils::writeBytesToFile(bytes, path);
        if (!written)
            reply["error"] = "Error in writing data to the given path.";
    } else {
        // The next sync takes the attachment up again.
        vault->setDirty(kAttachmentTableMask, false);
        reply["error"] = "Error in getting attachemt data.";
        reply["error_code"] = kMissingDataCode;
    }
    reply["success"] = written;
    reply["path"] = path;
    if (written)
        EntityServices::logItemEvent("attachment_exported", vault->getTeamId(),
                                     nlohmann::json{{"vault_uuid", vaultUuid},
                                                    {"item_uuid", attachment->item_uuid},
                                                    {"attachment_uuid", uuid},
                                                    {"attachments_count", 1}});
    return reply;
}

nlohmann::json AttachmentProcessor::processExportAttachment(const nlohmann::json& data) {
    const nlohmann::json items = data.contains("item_meta_list") ? data["item_meta_list"] : nlohmann::json();
    const std::string path = data.at("path").get<std::string>();
    bool result = true;
    nlohmann::json exportedItems = nlohmann::json::array();
    nlohmann::json exportedAttachments = nlohmann::json::array();

    const auto exportItem = [&](const nlohmann::json& entry) {
        const std::string itemUuid = entry.at("uuid").get<std::string>();
        const std::string vaultUuid = entry.at("vault_uuid").get<std::string>();
        const std::string title = entry.at("title").get<std::string>();
        const std::string teamId = entry.at("team_id").get<std::string>();
        const auto vault = EntityServices::getVault(vaultUuid, teamId);
        if (!vault || !vault->attachmentManager()) {
            result = false;
            return;
        }
        AttachmentManager& store = *vault->attachmentManager();
        const auto attachments = store.getAttachmentsForItem(itemUuid);
        // Titles and names are the user's text: neither may lead out of the chosen folder.
        const std::string folder = path + "/" + safeFileName(title, "Untitled") + "/";
        result = FileUtils::createDirectory(folder, false);
        nlohmann::json itemAttachments = nlohmann::json::array();
        for (const auto& attachment : attachments) {
            const auto bytes = store.getDataForAttachment(attachment->uuid);
            if (!bytes || bytes->length < 0)
                continue;
            const std::string target = FileUtils::getUniqueFilePath(folder + safeFileName(attachment->name, "attachment"));
            if (result)
                result = FileUtils::writeBytesToFile(bytes, target);
            itemAttachments.push_back(attachment->uuid);
        }
        if (result) {
            for (auto& uuid : itemAttachments)
                exportedAttachments.push_back(std::move(uuid));
            exportedItems.push_back(itemUuid);
        }
    };
    if (items.is_array()) {
        for (const auto& entry : items)
            exportItem(entry);
    } else if (items.is_object()) {
        for (const auto& [key, entry] : items.items())
            exportItem(entry);
    }
    EntityServices::logItemEvent("attachment_exported", "",
                                 nlohmann::json{{"item_uuid", exportedItems},
                                                {"attachment_uuid", exportedAttachments},
                                                {"attachments_count", exportedAttachments.size()}});
    return nlohmann::json{{"success", result}};
}

} // namespace Ovelin
