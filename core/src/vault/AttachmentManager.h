#pragma once

#include "security/SecureMemory.h"
#include "vault/Attachment.h"
#include "vault/IVaultManager.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;

namespace Ovelin {

// The attachment table. Bytes up to 1024 live in the row; larger ones live in
// an encrypted database file of their own, <folder><uuid>.ovelinattach, keyed
// with a fresh raw key that the row keeps.
class AttachmentManager : public IVaultManager {
public:
    static constexpr std::int32_t kInlineLimit = 1024;

    AttachmentManager(Vault* owner, std::string folderPath, std::string vaultUuid, std::string teamId);

    bool createTables();
    bool addAttachment(const std::unique_ptr<Attachment>& attachment,
                       const std::unique_ptr<SecureMemory::ByteArray>& data);
    bool updateAttachment(const std::unique_ptr<Attachment>& attachment);
    bool updateAttachment(const std::unique_ptr<Attachment>& attachment,
                          const std::unique_ptr<SecureMemory::ByteArray>& data);
    bool renameAttachment(const std::string& uuid, const std::string& name);
    bool deleteAttachment(const std::string& uuid);
    bool deleteAllAttachmentsOfItem(const std::string& itemUuid);
    bool deleteAllAttachmentsOfItemUUIDs(const std::vector<std::string>& itemUuids);
    bool deleteAllAttachments();
    bool fixAttachmentsWithNullUpdatedAt();

    std::vector<std::unique_ptr<Attachment>> getAllAttachments();
    std::vector<std::unique_ptr<Attachment>> getAttachmentsForItem(const std::string& itemUuid);
    std::unique_ptr<Attachment> getAttachmentForUUID(const std::string& uuid);
    std::int32_t getAllAttachmentsCount(bool all);
    // Excluded items are bound one parameter each.
    std::int32_t getAllAttachmentsCountForAnalytics(const std::vector<std::string>& excludedItemUuids);
    std::map<std::string, std::int32_t> getAttachmentCountForItems(const std::vector<std::string>& itemUuids);
    std::vector<std::string> getAllExternalAttachmentUUIDs();
    std::unique_ptr<SecureMemory::ByteArray> getDataForAttachment(const std::string& uuid);
    std::unique_ptr<SecureMemory::ByteArray> getInternalDataForAttachment(const std::string& uuid);
    std::unique_ptr<SecureMemory::ByteArray> getExternalDataForAttachment(const std::string& uuid);

    // External files.
    std::unique_ptr<SecureMemory::ByteArray> createExternalAttachmentKey();
    bool openExternalAttachmentDatabase(const std::string& uuid, const SecureMemory::ByteArray& key,
                                        sqlite3** handle);
    bool setExternalDataForAttachment(const std::string& uuid, const SecureMemory::ByteArray& data,
                                      sqlite3* handle);
    std::unique_ptr<SecureMemory::ByteArray> readExternalAttachmentData(const std::string& uuid,
                                                                        sqlite3* handle);
    // Empty for a uuid that may not name a file (anything but a canonical uuid).
    std::string externalFilePath(const std::string& uuid) const;

    std::string lastError;

private:
    std::int32_t getVersionForKey(const std::string& key);
    bool setVersionForKey(const std::string& key, std::int32_t value);
    bool openDatabaseAt(const std::string& path, const SecureMemory::ByteArray& key, sqlite3** handle);
    // Writes the bytes into a new file at path with a fresh key; removes it
    // again when anything fails.
    std::unique_ptr<SecureMemory::ByteArray>
    writeExternalFile(const std::string& path, const std::string& uuid, const SecureMemory::ByteArray& data);
    bool removeExternalFiles(const std::vector<std::string>& uuids);
    bool writeRow(const char* sql, const Attachment& attachment, bool external,
                  const SecureMemory::ByteArray* key, const SecureMemory::ByteArray& data, bool update);

    std::string folder;
    std::string vaultUuid;
    std::string teamId;
};

} // namespace Ovelin
