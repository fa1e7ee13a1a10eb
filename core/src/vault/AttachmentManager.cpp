#include "vault/AttachmentManager.h"

#include "security/Crypto.h"
#include "utils/DateUtils.h"
#include "utils/FileUtils.h"
#include "vault/SqlStatement.h"
#include "vault/Vault.h"
#include "vault/VaultHelper.h"
#include "vault/VaultLog.h"
#include "vault/VaultTables.h"

#include <sqlite3.h>

#include <cstdio>

namespace Ovelin {

namespace {

constexpr const char* kContext = "AttachmentManager";
constexpr const char* kEmptyUuid = "Error: UUID of attachment can not be empty.";
constexpr const char* kNoData = "Error: Data attachment can not be nullptr.";
constexpr const char* kEmptyItem = "Error: UUID of item can not be empty.";

struct HandleCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Handle = std::unique_ptr<sqlite3, HandleCloser>;

std::unique_ptr<Attachment> readRecord(const SqlStatement& row, bool withItem, const std::string& itemUuid) {
    // Column layouts of the three listing queries differ only in where item_uuid sits.
    auto record = std::make_unique<Attachment>();
    int column = 0;
    if (withItem) {
        record->uuid = row.text(column++);
        record->item_uuid = row.text(column++);
    } else {
        record->uuid = row.text(column++);
        record->item_uuid = itemUuid;
    }
    record->name = row.text(column++);
    record->size = row.integer(column++);
    record->orde = row.integer(column++);
    record->mime = row.text(column++);
    record->updated_at = row.int64(column++);
    record->created_at = row.int64(column++);
    record->internal = row.integer(column++);
    record->deleted = 0;
    return record;
}

// The checks before a row with its bytes is written; refusals on a read-only
// vault leave lastError as it was.
bool acceptsWrite(const Attachment* attachment, const SecureMemory::ByteArray* data, Vault& vault,
                  std::string& lastError) {
    if (!attachment || attachment->uuid.empty()) {
        lastError = kEmptyUuid;
        return false;
    }
    if (!data) {
        lastError = kNoData;
        return false;
    }
    return !vault.isReadOnly();
}

} // namespace

AttachmentManager::AttachmentManager(Vault* owner, std::string folderPath, std::string uuid, std::string team)
    : IVaultManager(owner), folder(std::move(folderPath)), vaultUuid(std::move(uuid)),
      teamId(std::move(team)) {}

std::string AttachmentManager::externalFilePath(const std::string& uuid) const {
    if (!VaultHelper::isCanonicalUuid(uuid))
        return {};
    return folder + uuid + ".ovelinattach";
}

bool AttachmentManager::createTables() {
    return VaultTables::create(
        *vault,
        {{"CREATE TABLE IF NOT EXISTS attachment(ID INTEGER PRIMARY KEY "
          "AUTOINCREMENT,uuid TEXT UNIQUE NOT NULL,item_uuid TEXT,name TEXT,size "
          "INTEGER,orde INTEGER,mime TEXT,updated_at INTEGER,created_at "
          "INTEGER,deleted INTEGER,internal INTEGER,password blob,data blob,extra TEXT "
          "DEFAULT '');",
          "Error creating Attachment table."}},
        lastError, kContext);
}

// ---------------------------------------------------------------------------
// external files

std::unique_ptr<SecureMemory::ByteArray> AttachmentManager::createExternalAttachmentKey() {
    auto password = Crypto::randomBytes(32);
    auto salt = Crypto::randomBytes(16);
    auto key = Crypto::kdf(password->data, static_cast<std::size_t>(password->length), nullptr, 0, salt->data,
                           2, true);
    if (!key)
        return std::make_unique<SecureMemory::ByteArray>(nullptr, 0);
    return key;
}

bool AttachmentManager::openDatabaseAt(const std::string& path, const SecureMemory::ByteArray& key,
                                       sqlite3** handle) {
    *handle = nullptr;
    if (path.empty() || !key.hasBytes())
        return false;
    if (sqlite3_open_v2(path.c_str(), handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK)
        return false;
    if (!VaultHelper::keyAndProbe(*handle, key, kContext)) {
        vaultDebug(kContext, "error in opening attachment sqlcipher database:", sqlite3_errmsg(*handle));
        return false;
    }
    if (!SqlStatement::execute(*handle,
                               "CREATE TABLE IF NOT EXISTS attachment(ID INTEGER PRIMARY KEY AUTOINCREMENT "
                               "CHECK (ID=1),uuid TEXT UNIQUE NOT NULL,data blob,UNIQUE (uuid) ON CONFLICT "
                               "REPLACE);"))
        vaultDebug(kContext, "Error creating Attachment file table.", sqlite3_errmsg(*handle));
    return true;
}

bool AttachmentManager::openExternalAttachmentDatabase(const std::string& uuid,
                                                       const SecureMemory::ByteArray& key, sqlite3** handle) {
    return openDatabaseAt(externalFilePath(uuid), key, handle);
}

bool AttachmentManager::setExternalDataForAttachment(const std::string& uuid,
                                                     const SecureMemory::ByteArray& data, sqlite3* handle) {
    SqlStatement insert(handle, "INSERT INTO attachment(uuid,data) VALUES(?,?);");
    if (!insert.ok()) {
        vaultDebug(kContext,
                   "Error while preparing query of adding attachment data in separate attachmnet file.",
                   insert.errorMessage());
        return false;
    }
    insert.bind(1, uuid).bindBlob(2, data.data, static_cast<std::size_t>(data.length > 0 ? data.length : 0));
    if (!insert.run()) {
        vaultDebug(kContext, "Error executing query of adding attachment data in separate attachmnet file.",
                   insert.errorMessage());
        return false;
    }
    return true;
}

std::unique_ptr<SecureMemory::ByteArray>
AttachmentManager::readExternalAttachmentData(const std::string& uuid, sqlite3* handle) {
    SqlStatement select(handle, "select data from attachment where uuid=?");
    if (!select.ok()) {
        vaultDebug(kContext, "Error while preparing query of getting attachemnt data from database.",
                   select.errorMessage());
        return nullptr;
    }
    select.bind(1, uuid);
    std::unique_ptr<SecureMemory::ByteArray> data;
    while (select.step())
        data = std::make_unique<SecureMemory::ByteArray>(select.blobData(0), select.blobLength(0), false);
    return data;
}

std::unique_ptr<SecureMemory::ByteArray>
AttachmentManager::writeExternalFile(const std::string& path, const std::string& uuid,
                                     const SecureMemory::ByteArray& data) {
    auto key = createExternalAttachmentKey();
    if (!key || !key->hasBytes())
        return nullptr;
    FileUtils::deleteFile(path);
    bool written = false;
    {
        sqlite3* raw = nullptr;
        const bool opened = openDatabaseAt(path, *key, &raw);
        Handle handle(raw);
        written = opened && setExternalDataForAttachment(uuid, data, raw);
    }
    if (!written) {
        FileUtils::deleteFile(path);
        return nullptr;
    }
    return key;
}

bool AttachmentManager::removeExternalFiles(const std::vector<std::string>& uuids) {
    bool allGone = true;
    for (const std::string& uuid : uuids) {
        const std::string path = externalFilePath(uuid);
        if (!path.empty() && !FileUtils::deleteFile(path))
            allGone = false;
    }
    return allGone;
}

// ---------------------------------------------------------------------------
// writes

bool AttachmentManager::writeRow(const char* sql, const Attachment& a, bool external,
                                 const SecureMemory::ByteArray* key, const SecureMemory::ByteArray& data,
                                 bool update) {
    bool ok = false;
    std::string error;
    vault->executeWrite([&](sqlite3* db) {
        SqlStatement statement(db, sql);
        if (!statement.ok()) {
            error = statement.errorMessage();
            return;
        }
        int i = 1;
        if (!update) {
            statement.bind(i++, a.uuid);
            statement.bind(i++, a.item_uuid);
        }
        statement.bind(i++, a.name);
        statement.bind(i++, a.size);
        statement.bind(i++, a.orde);
        statement.bind(i++, a.mime);
        statement.bind(i++, a.updated_at);
        statement.bind(i++, a.created_at);
        statement.bind(i++, a.deleted);
        statement.bind(i++, external ? 0 : 1);
        if (external) {
            statement.bindBlob(i++, key->data, static_cast<std::size_t>(VaultHelper::rawKeyLength(*key)));
            statement.bindBlob(i++, nullptr, 0);
        } else {
            statement.bindBlob(i++, nullptr, 0);
            statement.bindBlob(i++, data.data, static_cast<std::size_t>(data.length > 0 ? data.length : 0));
        }
        if (update)
            statement.bind(i++, a.uuid);
        ok = statement.run();
        if (!ok)
            error = statement.errorMessage();
    });
    if (!error.empty()) {
        lastError = error;
        vaultDebug(kContext, "Error while preparing/executing query of adding attachment.", error);
    }
    return ok;
}

bool AttachmentManager::addAttachment(const std::unique_ptr<Attachment>& attachment,
                                      const std::unique_ptr<SecureMemory::ByteArray>& data) {
    if (!acceptsWrite(attachment.get(), data.get(), *vault, lastError))
        return false;
    static const char* kInsert =
        "INSERT INTO attachment(uuid,item_uuid,name,size,orde,mime,updated_at,created_at,"
        "deleted,internal,password,data) VALUES(?,?,?,?,?,?,?,?,?,?,?,?);";
    const bool external = data->length > kInlineLimit;
    if (!external)
        return writeRow(kInsert, *attachment, false, nullptr, *data, false);

    const std::string path = externalFilePath(attachment->uuid);
    if (path.empty()) {
        lastError = "Error: the attachment uuid cannot name a file.";
        return false;
    }
    if (FileUtils::fileExists(path)) {
        // A live row owns this file; adding would orphan its key.
        lastError = "Error: an attachment file with this uuid exists already.";
        return false;
    }
    auto key = writeExternalFile(path, attachment->uuid, *data);
    if (!key) {
        lastError = "Error: the attachment file could not be written.";
        return false;
    }
    if (!writeRow(kInsert, *attachment, true, key.get(), *data, false)) {
        FileUtils::deleteFile(path);
        return false;
    }
    return true;
}

bool AttachmentManager::updateAttachment(const std::unique_ptr<Attachment>& attachment) {
    if (!attachment || attachment->uuid.empty()) {
        lastError = kEmptyUuid;
        return false;
    }
    bool ok = false;
    std::string error;
    vault->executeWrite([&](sqlite3* db) {
        SqlStatement update(db,
                            "update attachment set name=?,orde=?,mime=?,updated_at=?,deleted=? where uuid=?");
        update.bind(1, attachment->name).bind(2, attachment->orde).bind(3, attachment->mime);
        update.bind(4, attachment->updated_at).bind(5, attachment->deleted).bind(6, attachment->uuid);
        ok = update.run();
        if (!ok)
            error = update.errorMessage();
    });
    if (!error.empty()) {
        lastError = error;
        vaultDebug(kContext, "Error while preparing/executing query of updating attachment info.", error);
    }
    return ok;
}

bool AttachmentManager::updateAttachment(const std::unique_ptr<Attachment>& attachment,
                                         const std::unique_ptr<SecureMemory::ByteArray>& data) {
    if (!acceptsWrite(attachment.get(), data.get(), *vault, lastError))
        return false;
    static const char* kUpdate =
        "update attachment set name=?,size=?,orde=?,mime=?,updated_at=?,created_at=?,"
        "deleted=?,internal=?,password=?,data=? where uuid=?";
    const bool external = data->length > kInlineLimit;
    const std::string path = externalFilePath(attachment->uuid);
    if (!external) {
        if (!writeRow(kUpdate, *attachment, false, nullptr, *data, true))
            return false;
        if (!path.empty())
            FileUtils::deleteFile(path);
        return true;
    }
    if (path.empty()) {
        lastError = "Error: the attachment uuid cannot name a file.";
        return false;
    }
    // New bytes go into a file of their own first; the row and the file are
    // swapped only once both the file and the row are written, so the key in
    // the row always opens the file beside it.
    const std::string fresh = path + ".new";
    const std::string previous = path + ".old";
    auto key = writeExternalFile(fresh, attachment->uuid, *data);
    if (!key) {
        lastError = "Error: the attachment file could not be written.";
        return false;
    }
    const bool hadFile = FileUtils::fileExists(path);
    if (hadFile && std::rename(path.c_str(), previous.c_str()) != 0) {
        FileUtils::deleteFile(fresh);
        return false;
    }
    if (std::rename(fresh.c_str(), path.c_str()) != 0) {
        if (hadFile)
            std::rename(previous.c_str(), path.c_str());
        FileUtils::deleteFile(fresh);
        return false;
    }
    if (!writeRow(kUpdate, *attachment, true, key.get(), *data, true)) {
        FileUtils::deleteFile(path);
        if (hadFile)
            std::rename(previous.c_str(), path.c_str());
        return false;
    }
    if (hadFile)
        FileUtils::deleteFile(previous);
    return true;
}

bool AttachmentManager::renameAttachment(const std::string& uuid, const std::string& name) {
    if (uuid.empty()) {
        lastError = kEmptyUuid;
        return false;
    }
    static const char* kSql = "update attachment set name=?,updated_at=? where uuid=?";
    bool ok = false;
    std::string error;
    vault->executeWrite([&](sqlite3* db) {
        SqlStatement update(db, kSql);
        update.bind(1, name).bind(2, static_cast<std::int64_t>(currentTimeSeconds())).bind(3, uuid);
        ok = update.run();
        if (!ok)
            error = update.errorMessage();
    });
    if (!error.empty()) {
        lastError = error;
        vaultDebug(kContext, "Error while preparing/executing query of renaming attachment.", error);
    } else if (ok) {
        vaultDebug(kContext, "Attachment renamed" + name + uuid + kSql + vaultUuid);
    }
    return ok;
}

bool AttachmentManager::deleteAttachment(const std::string& uuid) {
    if (uuid.empty()) {
        lastError = kEmptyUuid;
        return false;
    }
    bool ok = false;
    std::string error;
    vault->executeWrite([&](sqlite3* db) {
        SqlStatement update(db,
                            "update attachment set updated_at=?,deleted=?,password=?,data=? where uuid=?;");
        update.bind(1, static_cast<std::int64_t>(currentTimeSeconds())).bind(2, 1);
        update.bindBlob(3, nullptr, 0).bindBlob(4, nullptr, 0).bind(5, uuid);
        ok = update.run();
        if (!ok)
            error = update.errorMessage();
    });
    if (!error.empty()) {
        lastError = error;
        vaultDebug(kContext, "Error while preparing/executing query of deleting attachment.", error);
    }
    if (ok)
        removeExternalFiles({uuid});
    return ok;
}

bool AttachmentManager::deleteAllAttachmentsOfItem(const std::string& itemUuid) {
    if (itemUuid.empty()) {
        lastError = kEmptyItem;
        return false;
    }
    return deleteAllAttachmentsOfItemUUIDs({itemUuid});
}

bool AttachmentManager::deleteAllAttachmentsOfItemUUIDs(const std::vector<std::string>& itemUuids) {
    if (itemUuids.empty()) {
        lastError = kEmptyItem;
        return false;
    }
    const std::string list = SqlStatement::placeholders(itemUuids.size());
    bool ok = false;
    int changed = 0;
    std::string error;
    vault->executeWrite([&](sqlite3* db) {
        SqlStatement update(
            db, "update attachment set updated_at=?,deleted=1,password=?,data=? where item_uuid IN (" + list +
                    ");");
        if (!update.ok()) {
            error = update.errorMessage();
            return;
        }
        update.bind(1, static_cast<std::int64_t>(currentTimeSeconds()))
            .bindBlob(2, nullptr, 0)
            .bindBlob(3, nullptr, 0);
        update.bindTexts(4, itemUuids);
        ok = update.run();
        changed = sqlite3_changes(db);
    });
    if (!error.empty()) {
        lastError = error;
        vaultDebug(kContext, "Error while preparing/executing query of deleting attachment.", error);
    }
    if (!ok || changed == 0)
        return ok;
    std::vector<std::string> external;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db, "select uuid,internal from attachment where item_uuid IN (" + list + ")");
        select.bindTexts(1, itemUuids);
        while (select.step())
            if (select.integer(1) == 0)
                external.push_back(select.text(0));
    });
    return removeExternalFiles(external);
}

bool AttachmentManager::deleteAllAttachments() {
    const auto live = getAllAttachments();
    bool ok = true;
    bool ran = false;
    std::string error;
    vault->executeWrite([&](sqlite3* db) {
        ran = true;
        if (!SqlStatement::execute(db, "DELETE FROM attachment;")) {
            ok = false;
            error = sqlite3_errmsg(db);
        }
    });
    if (!ok) {
        lastError = error;
        vaultDebug(kContext, "Error in deleting from attachments table.", error + " DELETE FROM attachment;");
        return false;
    }
    if (ran) {
        std::vector<std::string> uuids;
        for (const auto& attachment : live)
            uuids.push_back(attachment->uuid);
        removeExternalFiles(uuids);
    }
    return true;
}

std::int32_t AttachmentManager::getVersionForKey(const std::string& key) {
    return VaultTables::readVersion(*vault, key, kContext);
}

bool AttachmentManager::setVersionForKey(const std::string& key, std::int32_t value) {
    return VaultTables::writeVersion(*vault, key, value, kContext);
}

bool AttachmentManager::fixAttachmentsWithNullUpdatedAt() {
    return VaultTables::repairOnce(
        *vault, "attachment-updated_at",
        "update attachment set updated_at = ( select meta_updated_at from item where "
        "uuid = item_uuid ), password = '', data = ''  where deleted=1 AND updated_at "
        "is null",
        "Error executing query of fixAttachmentsWithNullUpdatedAt", kContext);
}

// ---------------------------------------------------------------------------
// reads

std::vector<std::unique_ptr<Attachment>> AttachmentManager::getAllAttachments() {
    std::vector<std::unique_ptr<Attachment>> records;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db,
                            "select uuid,item_uuid,name,size,orde,mime,updated_at,created_at,internal from "
                            "attachment where deleted=0 order by orde");
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        while (select.step())
            records.push_back(readRecord(select, true, {}));
    });
    if (!error.empty())
        vaultDebug(kContext, "Error while preparing query of getting all attachemnt from database.", error);
    return records;
}

std::vector<std::unique_ptr<Attachment>>
AttachmentManager::getAttachmentsForItem(const std::string& itemUuid) {
    std::vector<std::unique_ptr<Attachment>> records;
    if (itemUuid.empty())
        return records;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db,
                            "select uuid,name,size,orde,mime,updated_at,created_at,internal from attachment "
                            "where item_uuid=? and deleted=0 order by orde");
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        select.bind(1, itemUuid);
        while (select.step())
            records.push_back(readRecord(select, false, itemUuid));
    });
    if (!error.empty())
        vaultDebug(kContext, "Error while preparing query of getting attachemnts of an itemfrom database.",
                   error);
    return records;
}

std::unique_ptr<Attachment> AttachmentManager::getAttachmentForUUID(const std::string& uuid) {
    std::unique_ptr<Attachment> record;
    if (uuid.empty())
        return record;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db,
                            "select uuid,item_uuid,name,size,orde,mime,updated_at,created_at,internal from "
                            "attachment where uuid=? and deleted=0");
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        select.bind(1, uuid);
        while (select.step())
            record = readRecord(select, true, {});
    });
    if (!error.empty())
        vaultDebug(kContext, "Error while preparing query of getting attachemnt of an uuid database.", error);
    return record;
}

std::int32_t AttachmentManager::getAllAttachmentsCount(bool all) {
    std::int32_t count = 0;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db,
                            all ? "select count(*) from attachment,item where attachment.deleted=0 and "
                                  "attachment.item_uuid=item.uuid;"
                                : "select count(*) from attachment,item where attachment.deleted=0 and "
                                  "attachment.item_uuid=item.uuid and item.trashed=0 and item.archived=0;");
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        while (select.step())
            count = select.integer(0);
    });
    if (!error.empty())
        vaultDebug(kContext, "Error while preparing query of getting cout of all attachemnt from database.",
                   error);
    return count;
}

std::int32_t AttachmentManager::getAllAttachmentsCountForAnalytics(const std::vector<std::string>& excluded) {
    std::string sql = "SELECT COUNT(*) FROM attachment, item WHERE attachment.deleted = 0 AND "
                      "attachment.item_uuid = item.uuid";
    if (!excluded.empty())
        sql += " AND item.uuid NOT IN (" + SqlStatement::placeholders(excluded.size()) + ")";
    std::int32_t count = 0;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db, sql);
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        select.bindTexts(1, excluded);
        while (select.step())
            count = select.integer(0);
    });
    if (!error.empty())
        vaultDebug(kContext,
                   "Error while preparing query to get count of all attachments from database: ", error);
    return count;
}

std::map<std::string, std::int32_t>
AttachmentManager::getAttachmentCountForItems(const std::vector<std::string>& items) {
    std::map<std::string, std::int32_t> counts;
    if (items.empty())
        return counts;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db,
                            "select count(*),item_uuid from attachment where deleted=0 and item_uuid IN (" +
                                SqlStatement::placeholders(items.size()) + ") group by item_uuid");
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        select.bindTexts(1, items);
        while (select.step())
            counts[select.text(1)] = select.integer(0);
    });
    if (!error.empty())
        vaultDebug(kContext,
                   "Error while preparing query of getting attachemnt count of an itemfrom database.", error);
    return counts;
}

std::vector<std::string> AttachmentManager::getAllExternalAttachmentUUIDs() {
    std::vector<std::string> uuids;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(
            db, "select attachment.uuid from attachment inner join item on attachment.item_uuid = "
                "item.uuid where attachment.deleted=0 and attachment.internal=0 and item.deleted=0");
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        while (select.step())
            uuids.push_back(select.text(0));
    });
    if (!error.empty())
        vaultDebug(kContext,
                   "Error while preparing query of getting all external attachemnt uuids from database.",
                   error);
    return uuids;
}

std::unique_ptr<SecureMemory::ByteArray> AttachmentManager::getDataForAttachment(const std::string& uuid) {
    auto record = getAttachmentForUUID(uuid);
    if (!record)
        return nullptr;
    return record->internal == 1 ? getInternalDataForAttachment(uuid) : getExternalDataForAttachment(uuid);
}

std::unique_ptr<SecureMemory::ByteArray>
AttachmentManager::getInternalDataForAttachment(const std::string& uuid) {
    std::unique_ptr<SecureMemory::ByteArray> data;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db, "select data from attachment where uuid=? and deleted=0");
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        select.bind(1, uuid);
        if (select.step())
            data = std::make_unique<SecureMemory::ByteArray>(select.blobData(0), select.blobLength(0), false);
    });
    if (!error.empty())
        vaultDebug(kContext, "Error while preparing query of getting attachemnts of an itemfrom database.",
                   error);
    return data;
}

std::unique_ptr<SecureMemory::ByteArray>
AttachmentManager::getExternalDataForAttachment(const std::string& uuid) {
    const std::string path = externalFilePath(uuid);
    if (path.empty() || !FileUtils::fileExists(path))
        return nullptr;
    std::unique_ptr<SecureMemory::ByteArray> key;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db, "select password from attachment where uuid=? and deleted=0");
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        select.bind(1, uuid);
        while (select.step())
            key = std::make_unique<SecureMemory::ByteArray>(select.blobData(0), select.blobLength(0), true);
    });
    if (!error.empty())
        vaultDebug(kContext,
                   "Error while preparing query of getting password of an attachment from database.", error);
    if (!key || !key->hasBytes())
        return nullptr;
    sqlite3* raw = nullptr;
    const bool opened = openDatabaseAt(path, *key, &raw);
    Handle handle(raw);
    if (!opened)
        return nullptr;
    return readExternalAttachmentData(uuid, raw);
}

} // namespace Ovelin
