#include "vault/FolderManager.h"

#include "utils/DateUtils.h"
#include "utils/StringUtils.h"
#include "vault/SqlStatement.h"
#include "vault/Vault.h"
#include "vault/VaultLog.h"
#include "vault/VaultTables.h"

#include <algorithm>
#include <set>
#include <unordered_set>

namespace Ovelin {

namespace {

constexpr const char* kContext = "FolderManager";
constexpr const char* kEmptyList = "Error: UUID list can not be empty.";

void logError(const std::string& message, const std::string& error) {
    if (!error.empty())
        vaultDebug(kContext, " " + message, error);
}

std::int64_t nowSeconds() {
    return static_cast<std::int64_t>(currentTimeSeconds());
}

// Revives the link of an item to a folder when a row for the pair exists
// (deleted or not), else inserts it. On failure error holds SQLite's text;
// prepared, when given, tells whether the statement was prepared at all.
bool storeLink(sqlite3* db, bool exists, const std::string& folderUuid, const std::string& itemUuid,
               std::uint64_t time, std::string& error, bool* prepared = nullptr) {
    SqlStatement write(db, exists
                               ? "update folder_items set updated_at=?,deleted=0 where item_uuid = ? and "
                                 "folder_uuid = ?"
                               : "INSERT INTO folder_items(folder_uuid,item_uuid,updated_at,deleted,extra) "
                                 "VALUES(?,?,?,?,?);");
    if (prepared != nullptr)
        *prepared = write.get() != nullptr;
    if (exists)
        write.bind(1, static_cast<std::int64_t>(time)).bind(2, itemUuid).bind(3, folderUuid);
    else
        write.bind(1, folderUuid)
            .bind(2, itemUuid)
            .bind(3, static_cast<std::int64_t>(time))
            .bind(4, 0)
            .bind(5, "");
    const bool ok = write.run();
    if (!ok)
        error = write.errorMessage();
    return ok;
}

} // namespace

bool FolderManager::createTables() {
    return VaultTables::create(
        *vault,
        {{"CREATE TABLE IF NOT EXISTS folder(ID INTEGER PRIMARY KEY AUTOINCREMENT,uuid TEXT UNIQUE NOT "
          "NULL,title "
          "TEXT,icon TEXT,updated_at INTEGER,deleted INTEGER,parent_uuid TEXT,extra TEXT DEFAULT '');",
          " Error creating folder table."},
         {"CREATE TABLE IF NOT EXISTS folder_items(ID INTEGER PRIMARY KEY AUTOINCREMENT,folder_uuid "
          "TEXT,item_uuid "
          "TEXT,updated_at INTEGER,deleted INTEGER,extra TEXT DEFAULT '',UNIQUE(folder_uuid, item_uuid) ON "
          "CONFLICT "
          "REPLACE);",
          " Error creating folder_items table."}},
        lastError, "DATABASE");
}

bool FolderManager::execWrite(const char* sql, const char* message, bool appendSql, bool startValue) {
    bool ok = startValue;
    std::string error;
    vault->executeWrite([&](sqlite3* db) {
        ok = SqlStatement::execute(db, sql);
        if (!ok)
            error = sqlite3_errmsg(db);
    });
    if (!error.empty())
        logError(message, appendSql ? error + sql : error);
    return ok;
}

bool FolderManager::addFolder(const Folder& folder) {
    if (folder.uuid.empty()) {
        lastError = "Error: UUID of folder can not be empty.";
        return false;
    }
    bool ok = false;
    std::string error;
    vault->executeWrite([&](sqlite3* db) {
        SqlStatement insert(
            db, "INSERT INTO folder(uuid,title,icon,updated_at,deleted,parent_uuid) VALUES(?,?,?,?,?,?);");
        insert.bind(1, folder.uuid).bind(2, folder.title).bind(3, folder.icon);
        insert.bind(4, static_cast<std::int64_t>(folder.updated_at)).bind(5, folder.deleted ? 1 : 0);
        insert.bind(6, folder.parent_uuid);
        ok = insert.run();
        if (!ok)
            error = insert.errorMessage();
    });
    logError("Error preparing/executing query of adding folder.", error);
    return ok;
}

bool FolderManager::updateFolder(const Folder& folder) {
    if (folder.uuid.empty()) {
        lastError = "Error: UUID of folder can not be empty.";
        return false;
    }
    bool ok = false;
    std::string error;
    vault->executeWrite([&](sqlite3* db) {
        SqlStatement update(
            db, "update folder set title=?,icon=?,updated_at=?,deleted=?,parent_uuid=? where uuid=?;");
        update.bind(1, folder.title)
            .bind(2, folder.icon)
            .bind(3, static_cast<std::int64_t>(folder.updated_at));
        update.bind(4, folder.deleted ? 1 : 0).bind(5, folder.parent_uuid).bind(6, folder.uuid);
        ok = update.run();
        if (!ok)
            error = update.errorMessage();
    });
    logError("Error while preparing/executing query of updating folder.", error);
    return ok;
}

bool FolderManager::checkIfFolderNameAlreadyExistsInParent(const std::string& title,
                                                           const std::string& parentUuid) {
    bool exists = false;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db, "select uuid from folder where title=? and deleted=0 and parent_uuid=?");
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        select.bind(1, title).bind(2, parentUuid);
        exists = select.step();
    });
    logError("Error while preparing query of checkIfFolderNameAlreadyExistsInParent from database.", error);
    return exists;
}

std::unique_ptr<Folder> FolderManager::getFolder(const std::string& uuid) {
    std::unique_ptr<Folder> folder;
    if (uuid.empty())
        return folder;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(
            db, "select title,icon,updated_at,parent_uuid from folder where uuid=? and deleted=0");
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        select.bind(1, uuid);
        while (select.step())
            folder = std::make_unique<Folder>(uuid, select.text(0), select.text(3), select.text(1),
                                              static_cast<std::uint64_t>(select.int64(2)), false);
    });
    logError("Error while preparing query of get folder from database.", error);
    return folder;
}

std::vector<std::unique_ptr<Folder>> FolderManager::getAllFolders() {
    std::vector<std::unique_ptr<Folder>> folders;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db, "select uuid,parent_uuid,title,icon,updated_at from folder where deleted=0");
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        while (select.step())
            folders.push_back(std::make_unique<Folder>(select.text(0), select.text(2), select.text(1),
                                                       select.text(3),
                                                       static_cast<std::uint64_t>(select.int64(4)), false));
    });
    logError("Error while preparing query of get all folders from database.", error);
    return folders;
}

std::vector<std::unique_ptr<Folder>> FolderManager::getChildFolders(const std::string& parentUuid,
                                                                    const std::string& parentPath) {
    std::vector<std::unique_ptr<Folder>> folders;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(
            db, "select uuid,title,icon,updated_at from folder where deleted=0 and parent_uuid = ?");
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        select.bind(1, parentUuid);
        while (select.step()) {
            auto folder = std::make_unique<Folder>(select.text(0), select.text(1), parentUuid, select.text(2),
                                                   static_cast<std::uint64_t>(select.int64(3)), false);
            folder->titlePath = parentPath + "/" + StringUtils::trim(folder->title);
            folders.push_back(std::move(folder));
        }
    });
    logError("Error while preparing query of get child folders from database.", error);
    return folders;
}

std::vector<std::unique_ptr<Folder>> FolderManager::getFoldersForName(const std::string& title) {
    std::vector<std::unique_ptr<Folder>> folders;
    if (title.empty())
        return folders;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(
            db, "select uuid,icon,updated_at,parent_uuid from folder where title=? and deleted=0");
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        select.bind(1, title);
        while (select.step())
            folders.push_back(std::make_unique<Folder>(select.text(0), title, select.text(3), select.text(1),
                                                       static_cast<std::uint64_t>(select.int64(2)), false));
    });
    logError("Error while preparing query of get folder from database.", error);
    return folders;
}

std::vector<std::string> FolderManager::getFoldersHavingPrefix(const std::string& prefix) {
    std::vector<std::string> uuids;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db, "select uuid from folder where deleted=0 and title LIKE ?");
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        select.bind(1, prefix + "%%");
        while (select.step())
            uuids.push_back(select.text(0));
    });
    logError("Error while preparing query of get folders having prefix from database.", error);
    return uuids;
}

std::string FolderManager::getTagWithName(const std::string& title, const std::string& parentUuid) {
    std::string uuid;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db, "select uuid from folder where title=? and parent_uuid=? and deleted=0");
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        select.bind(1, title).bind(2, parentUuid);
        if (select.step())
            uuid = select.text(0);
    });
    logError("Error while preparing query of getTagWithName from database.", error);
    return uuid;
}

std::unique_ptr<Folder> FolderManager::getParentOfFolder(const std::string& uuid) {
    std::unique_ptr<Folder> parent;
    if (uuid.empty())
        return parent;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(
            db, "select uuid,title,icon,updated_at,parent_uuid from folder where deleted=0 and uuid in "
                "(select parent_uuid from folder where uuid=?)");
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        select.bind(1, uuid);
        if (select.step())
            parent = std::make_unique<Folder>(select.text(0), select.text(1), select.text(4), select.text(2),
                                              static_cast<std::uint64_t>(select.int64(3)), false);
    });
    logError("Error while preparing query of get parent folder from database.", error);
    return parent;
}

std::vector<std::unique_ptr<Folder>> FolderManager::ancestorsOf(const std::string& uuid) {
    std::vector<std::unique_ptr<Folder>> chain;
    std::unordered_set<std::string> seen{uuid};
    std::string current = uuid;
    while (auto parent = getParentOfFolder(current)) {
        if (!seen.insert(parent->uuid).second)
            break;
        current = parent->uuid;
        chain.push_back(std::move(parent));
    }
    return chain;
}

std::vector<std::string> FolderManager::getHierarchyForFolder(const std::string& uuid) {
    std::vector<std::string> titles;
    std::string error;
    // The depth bound keeps a looping chain from recursing forever; the walk
    // below then cuts the loop at the first folder seen twice.
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(
            db, "WITH RECURSIVE ParentHierarchy AS ( SELECT uuid,parent_uuid,title, 0 AS level FROM "
                "folder WHERE uuid = ? UNION ALL SELECT f.uuid,f.parent_uuid, f.title, ph.level + 1 "
                "FROM folder f INNER JOIN ParentHierarchy ph ON f.uuid = ph.parent_uuid WHERE "
                "ph.level < 100000) SELECT uuid,title FROM ParentHierarchy ORDER BY level ASC");
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        select.bind(1, uuid);
        std::unordered_set<std::string> seen;
        while (select.step()) {
            if (!seen.insert(select.text(0)).second)
                break;
            if (!select.isNull(1))
                titles.push_back(select.text(1));
        }
    });
    logError("Error while preparing query for getting hierarchy of folders: ", error);
    return titles;
}

std::string FolderManager::getFullNameForTag(const std::string& uuid) {
    std::vector<std::string> titles;
    if (auto folder = getFolder(uuid))
        titles.push_back(folder->title);
    for (const auto& parent : ancestorsOf(uuid))
        titles.push_back(parent->title);
    std::reverse(titles.begin(), titles.end());
    std::string name;
    for (std::size_t i = 0; i < titles.size(); ++i)
        name += (i == 0 ? "" : ":") + titles[i];
    return name;
}

nlohmann::json FolderManager::getTagPathsOfItem(const std::string& itemUuid) {
    nlohmann::json result = nlohmann::json::array();
    for (const std::string& uuid : getFolderUUidsOfItem(itemUuid)) {
        nlohmann::json path = nlohmann::json::array();
        nlohmann::json object;
        if (auto folder = getFolder(uuid))
            path.insert(path.begin(), folder->toJson(object));
        for (const auto& parent : ancestorsOf(uuid))
            path.insert(path.begin(), parent->toJson(object));
        result.push_back(std::move(path));
    }
    return result;
}

std::string FolderManager::createTag(const std::string& title, const std::string& parentUuid) {
    Folder folder(generateUuid(), title, parentUuid, "1008", currentTimeSeconds(), false);
    return addFolder(folder) ? folder.uuid : std::string();
}

std::string FolderManager::getOrCreateTagPath(const std::vector<std::string>& titles) {
    std::string parent;
    std::string result;
    for (const std::string& title : titles) {
        std::string uuid = getTagWithName(title, parent);
        if (uuid.empty())
            uuid = createTag(title, parent);
        parent = uuid;
        result = uuid;
    }
    return result;
}

std::string FolderManager::getOrCreateTagPath(const nlohmann::json& chain) {
    std::vector<std::string> titles;
    if (!chain.is_null()) {
        for (const auto& element : chain) {
            if (!element.is_object())
                throw nlohmann::json::type_error::create(
                    306, "cannot use value() with " + std::string(element.type_name()), &element);
            titles.push_back(element.value("title", std::string()));
        }
    }
    return getOrCreateTagPath(titles);
}

bool FolderManager::deleteFolders(const std::vector<std::string>& uuids) {
    if (uuids.empty()) {
        lastError = kEmptyList;
        return false;
    }
    const std::string list = SqlStatement::placeholders(uuids.size());
    bool result = false;
    struct Step {
        std::string sql;
        const char* message;
    };
    const Step steps[] = {
        {"UPDATE folder_items SET updated_at=?,deleted=1 WHERE folder_uuid IN (" + list + ")",
         "Error while preparing/executing query of removing items from folder."},
        {"UPDATE folder SET updated_at=?,deleted=1 WHERE uuid IN (" + list + ")",
         "Error preparing/executing query of deleting folders from folder."},
    };
    for (const Step& step : steps) {
        std::string error;
        vault->executeWrite([&](sqlite3* db) {
            SqlStatement update(db, step.sql);
            if (!update.ok()) {
                error = update.errorMessage();
                return;
            }
            update.bind(1, nowSeconds()).bindTexts(2, uuids);
            result = update.run();
            if (!result) {
                error = update.errorMessage();
                lastError = error;
            }
            if (sqlite3_changes(db) == 0) {
                result = false;
                lastError = "Folder uuid does not exist in database.";
            }
        });
        logError(step.message, error);
    }
    if (result)
        for (const std::string& uuid : uuids)
            deleteChildFolders(uuid);
    return result;
}

bool FolderManager::deleteChildFolders(const std::string& uuid) {
    std::vector<std::string> children;
    for (const auto& child : getChildFolders(uuid, ""))
        children.push_back(child->uuid);
    return deleteFolders(children);
}

bool FolderManager::deleteAllFolders() {
    return execWrite("DELETE FROM folder;", "Error in deleting from folder table.", true, true);
}

// ---------------------------------------------------------------------------
// links

bool FolderManager::addItemToFolder(const std::string& itemUuid, const std::string& folderUuid,
                                    std::uint64_t time) {
    if (time == kNow)
        time = currentTimeSeconds();
    if (itemUuid.empty()) {
        lastError = "ITEM UUID can not be empty.";
        return false;
    }
    if (folderUuid.empty()) {
        lastError = "Folder UUID can not be empty.";
        return false;
    }
    bool exists = false;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(
            db, "select folder_uuid,item_uuid from folder_items where folder_uuid=? and item_uuid = ?");
        select.bind(1, folderUuid).bind(2, itemUuid);
        exists = select.step();
    });
    bool ok = false;
    std::string error;
    vault->executeWrite([&](sqlite3* db) {
        bool prepared = false;
        ok = storeLink(db, exists, folderUuid, itemUuid, time, error, &prepared);
        if (!ok && exists && prepared)
            lastError = error;
    });
    logError("Error while preparing/executing query of adding item to folder.", error);
    return ok;
}

bool FolderManager::addItemsToFolder(const std::vector<std::string>& itemUuids, const std::string& folderUuid,
                                     std::uint64_t time) {
    if (time == kNow)
        time = currentTimeSeconds();
    if (itemUuids.empty()) {
        lastError = kEmptyList;
        return false;
    }
    if (folderUuid.empty()) {
        lastError = "Folder UUID can not be empty.";
        return false;
    }
    bool ok = false;
    std::string error;
    vault->executeWrite([&](sqlite3* db) {
        if (!SqlStatement::execute(db, "BEGIN TRANSACTION;")) {
            error = sqlite3_errmsg(db);
            return;
        }
        std::set<std::string> existing;
        {
            SqlStatement select(db,
                                "select item_uuid from folder_items where folder_uuid=? and item_uuid IN (" +
                                    SqlStatement::placeholders(itemUuids.size()) + ")");
            select.bind(1, folderUuid).bindTexts(2, itemUuids);
            while (select.step())
                existing.insert(select.text(0));
        }
        bool allStored = true;
        for (const std::string& itemUuid : itemUuids) {
            if (!storeLink(db, existing.count(itemUuid) != 0, folderUuid, itemUuid, time, error)) {
                allStored = false;
                break;
            }
        }
        if (allStored && SqlStatement::execute(db, "COMMIT;")) {
            ok = true;
            return;
        }
        if (error.empty())
            error = sqlite3_errmsg(db);
        SqlStatement::execute(db, "ROLLBACK;");
    });
    if (!error.empty()) {
        lastError = error;
        logError("Error while preparing/executing query of adding item to folder.", error);
    }
    return ok;
}

bool FolderManager::removeItemsFromFolder(const std::vector<std::string>& itemUuids,
                                          const std::string& folderUuid) {
    if (folderUuid.empty()) {
        lastError = "Folder UUID can not be empty.";
        return false;
    }
    if (itemUuids.empty()) {
        lastError = kEmptyList;
        return false;
    }
    bool ok = false;
    std::string error;
    vault->executeWrite([&](sqlite3* db) {
        SqlStatement update(
            db, "UPDATE folder_items SET updated_at=?,deleted=1 WHERE folder_uuid=? AND item_uuid IN (" +
                    SqlStatement::placeholders(itemUuids.size()) + ")");
        if (!update.ok()) {
            error = update.errorMessage();
            return;
        }
        update.bind(1, nowSeconds()).bind(2, folderUuid).bindTexts(3, itemUuids);
        ok = update.run();
        if (!ok) {
            error = update.errorMessage();
            lastError = error;
        } else if (sqlite3_changes(db) == 0) {
            ok = false;
            lastError = "folder or item uuid does not exist in database.";
        }
    });
    logError("Error while preparing/executing query of removing items from folder.", error);
    return ok;
}

bool FolderManager::removeItemFromAllFolders(const std::string& itemUuid) {
    if (itemUuid.empty()) {
        lastError = "ITEM UUID can not be empty.";
        return false;
    }
    bool ok = false;
    std::string error;
    vault->executeWrite([&](sqlite3* db) {
        SqlStatement update(db, "update folder_items set updated_at=?,deleted=1 where item_uuid = ?");
        update.bind(1, nowSeconds()).bind(2, itemUuid);
        ok = update.run();
        if (!ok) {
            error = update.errorMessage();
            lastError = error;
        }
    });
    logError("Error while preparing/executing query of removing item from all folders.", error);
    return ok;
}

std::vector<std::string> FolderManager::getFolderUUidsOfItem(const std::string& itemUuid) {
    std::vector<std::string> uuids;
    if (itemUuid.empty())
        return uuids;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db, "select folder_uuid from folder_items where item_uuid=? and deleted=0");
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        select.bind(1, itemUuid);
        while (select.step())
            uuids.push_back(select.text(0));
    });
    logError("Error while preparing query of get folder uuids of item from database.", error);
    return uuids;
}

std::vector<std::string> FolderManager::getChildItemUUIDs(const std::string& folderUuid) {
    std::vector<std::string> uuids;
    if (folderUuid.empty())
        return uuids;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db,
                            "select uuid from item where uuid in ( select item_uuid from folder_items where "
                            "folder_uuid=? and deleted=0 ) and trashed=0 and archived=0;");
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        select.bind(1, folderUuid);
        while (select.step())
            uuids.push_back(select.text(0));
    });
    logError("Error while preparing query of get child item uuids from database.", error);
    return uuids;
}

std::int32_t FolderManager::getChildItemCount(const std::string& folderUuid) {
    std::int32_t count = -1;
    if (folderUuid.empty())
        return count;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(
            db, "select COUNT(uuid) from item where uuid in ( select item_uuid from folder_items where "
                "folder_uuid=? and deleted=0 ) and trashed=0;");
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        select.bind(1, folderUuid);
        if (select.step())
            count = select.integer(0);
    });
    logError("Error while preparing query of get child  item count from database.", error);
    return count;
}

bool FolderManager::deleteFolderItemsOfDeletedItems() {
    return execWrite("UPDATE folder_items SET deleted = 1 WHERE item_uuid IN  (SELECT uuid FROM item WHERE "
                     "item.deleted == 1 )",
                     "Error in deleting from folder_items.", true, true);
}

bool FolderManager::remove_invalid_items() {
    return execWrite(
        "UPDATE folder_items SET deleted = 1 WHERE item_uuid IN (SELECT folder_items.item_uuid FROM  "
        "folder_items LEFT JOIN item on folder_items.item_uuid = item.uuid where item.created_at is null "
        ") AND deleted != 1;",
        "Error executing query of remove_invalid_items from folder table.", false, false);
}

bool FolderManager::deleteAllFolderItems() {
    return execWrite("DELETE FROM folder_items;", "Error in deleting from folder_items table.", true, true);
}

} // namespace Ovelin
