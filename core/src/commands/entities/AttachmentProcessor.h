#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace Ovelin {

class Attachment;
class Vault;

// Commands of type "attachment": files attached to items, stored in the item's
// vault (small ones in the row, larger ones in an encrypted file of their own),
// read back, renamed, deleted and written out to files the user chose.
class AttachmentProcessor {
public:
    AttachmentProcessor() = delete;

    static void processCommand(nlohmann::json& reply, const std::string& action, const nlohmann::json& data);

    // Largest file that can be attached.
    static constexpr std::int64_t kMaxAttachmentBytes = 5242880;
    static constexpr std::int32_t kMissingDataCode = -996;

    // The request form of an attachment; null with the reason in error when a
    // member is missing or of another type. A value that is not an object
    // throws nlohmann::json::type_error.
    static std::unique_ptr<Attachment> attachmentFromJson(const nlohmann::json& value, std::string& error);
    static nlohmann::json attachmentToJson(const Attachment& attachment);
    // A file or folder name made from user text: path separators and ".." are
    // removed so the name cannot leave the folder it is written into.
    static std::string safeFileName(const std::string& name, const std::string& fallback);

    static void notifyItemAttachmentChanged(const std::string& itemUuid, const std::shared_ptr<Vault>& vault);

private:
    static nlohmann::json processAddAttachment(const nlohmann::json& data);
    static nlohmann::json processUpdateAttachment(const nlohmann::json& data);
    static nlohmann::json processRenameAttachment(const nlohmann::json& data);
    static nlohmann::json processDeleteAttachment(const nlohmann::json& data);
    static nlohmann::json processGetAttachmentsForItem(const nlohmann::json& data);
    static nlohmann::json processFetchAttachment(const nlohmann::json& data);
    static nlohmann::json processGetDataAttachment(const nlohmann::json& data);
    static nlohmann::json processExportAttachment(const nlohmann::json& data);
    static void logAttachmentCount(const std::shared_ptr<Vault>& vault);
};

} // namespace Ovelin
