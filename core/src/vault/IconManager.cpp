#include "vault/IconManager.h"

#include "foundation/Config.h"
#include "utils/DateUtils.h"
#include "utils/FileUtils.h"
#include "vault/IconData.h"
#include "vault/SqlStatement.h"
#include "vault/Vault.h"
#include "vault/VaultHelper.h"
#include "vault/VaultLog.h"
#include "vault/VaultTables.h"

#include <map>
#include <mutex>

namespace Ovelin {

namespace {

constexpr const char* kContext = "IconManager";
constexpr const char* kReadMessage = " Error while preparing query of getting icon from database.";

std::map<std::string, std::string>& legacyIcons() {
    static std::map<std::string, std::string> icons;
    return icons;
}

std::mutex& legacyMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

} // namespace

std::string IconManager::iconFilePath(const std::string& uuid) {
    if (!VaultHelper::isCanonicalUuid(uuid))
        return {};
    const std::string folder = Config::instance().getTempPath();
    if (folder.empty())
        return {};
    if (!FileUtils::directoryExists(folder))
        FileUtils::createDirectories(folder);
    return joinPath(folder, uuid + ".png");
}

bool IconManager::createTables() {
    return VaultTables::create(*vault,
                               {{"CREATE TABLE IF NOT EXISTS custom_icon(ID INTEGER PRIMARY KEY "
                                 "AUTOINCREMENT,uuid TEXT NOT NULL,data BLOB,updated_at INTEGER,deleted "
                                 "INTEGER,type INTEGER,extra TEXT, UNIQUE(uuid) ON CONFLICT REPLACE);",
                                 " Error creating icon table."}},
                               lastError, kContext);
}

bool IconManager::addOrUpdateCustomIconData(const std::string& uuid,
                                            const std::unique_ptr<SecureMemory::ByteArray>& data,
                                            CustomIconType type, std::uint64_t updatedAt) {
    bool ok = false;
    std::string error;
    vault->executeWrite([&](sqlite3* db) {
        SqlStatement insert(
            db, "INSERT INTO custom_icon(uuid,data,updated_at,deleted,type,extra) VALUES(?,?,?,?,?,?);");
        insert.bind(1, uuid);
        if (data && data->length > 0)
            insert.bindBlob(2, data->data, static_cast<std::size_t>(data->length));
        else
            insert.bindNull(2);
        insert.bind(3, static_cast<std::int64_t>(updatedAt))
            .bind(4, 0)
            .bind(5, static_cast<int>(type))
            .bind(6, "");
        ok = insert.run();
        if (!ok)
            error = insert.errorMessage();
    });
    if (!error.empty())
        vaultDebug(kContext, " Error executing query of adding/updating icon.", error);
    return ok;
}

bool IconManager::deleteIconData(const std::string& uuid) {
    bool ok = false;
    std::string error;
    vault->executeWrite([&](sqlite3* db) {
        SqlStatement update(db, "update custom_icon set data=?,updated_at=?,deleted=1 where uuid=?");
        update.bindBlob(1, nullptr, 0).bind(2, static_cast<std::int64_t>(currentTimeSeconds())).bind(3, uuid);
        ok = update.run();
        if (!ok)
            error = update.errorMessage();
    });
    if (!error.empty())
        vaultDebug(kContext, " Error executing query of deleting icon.", error);
    return ok;
}

bool IconManager::deleteAllIcons() {
    bool ok = true;
    std::string error;
    vault->executeWrite([&](sqlite3* db) {
        if (!SqlStatement::execute(db, "DELETE FROM custom_icon;")) {
            ok = false;
            error = sqlite3_errmsg(db);
        }
    });
    if (!ok)
        vaultDebug(kContext, " Error in deleting from custom_icon table.DELETE FROM custom_icon;", error);
    return ok;
}

std::vector<std::tuple<std::string, std::string, std::int64_t>>
IconManager::getAllCustomIcons(CustomIconType type) {
    std::vector<std::tuple<std::string, std::string, std::int64_t>> icons;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db, "SELECT uuid,data, updated_at FROM custom_icon WHERE deleted=0 AND type=?");
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        select.bind(1, static_cast<int>(type));
        while (select.step()) {
            const std::string uuid = select.text(0);
            const int length = select.blobLength(1);
            if (length <= 0)
                continue;
            const std::string path = iconFilePath(uuid);
            if (path.empty())
                continue;
            if (!FileUtils::fileExists(path)) {
                auto bytes = std::make_unique<SecureMemory::ByteArray>(select.blobData(1), length, false);
                FileUtils::writeBytesToFile(bytes, path);
            }
            icons.emplace_back(uuid, path, select.int64(2));
        }
    });
    if (!error.empty())
        vaultDebug(kContext, kReadMessage, error);
    return icons;
}

std::vector<std::string> IconManager::getCustomIconUUIDs() {
    std::vector<std::string> uuids;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db, "select uuid from custom_icon where deleted=0");
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        while (select.step())
            uuids.push_back(select.text(0));
    });
    if (!error.empty())
        vaultDebug(kContext, kReadMessage, error);
    return uuids;
}

std::unique_ptr<SecureMemory::ByteArray> IconManager::getIconDataForUUID(const std::string& uuid) {
    std::unique_ptr<SecureMemory::ByteArray> data;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db, "select data from custom_icon where uuid=? and deleted=0");
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        select.bind(1, uuid);
        while (select.step())
            data = std::make_unique<SecureMemory::ByteArray>(select.blobData(0), select.blobLength(0), false);
    });
    if (!error.empty())
        vaultDebug(kContext, kReadMessage, error);
    return data;
}

std::string IconManager::getCustomIconFilePath(const std::string& uuid) {
    const std::string path = iconFilePath(uuid);
    if (path.empty())
        return {};
    if (FileUtils::fileExists(path))
        return path;
    auto data = getIconDataForUUID(uuid);
    if (!data)
        return {};
    if (data->length <= 0) {
        // An icon stored empty still gets its (empty) file.
        FILE* file = FileUtils::openFile(path, true);
        if (file == nullptr)
            return {};
        FileUtils::closeFile(file);
        return path;
    }
    return FileUtils::writeBytesToFile(data, path) ? path : std::string();
}

std::vector<std::string> IconManager::getMissingCustomIconUUIDs() {
    std::vector<std::string> icons;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db, "select icon from item where deleted=0");
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        while (select.step())
            icons.push_back(select.text(0));
    });
    if (!error.empty())
        vaultDebug(kContext, kReadMessage, error);
    const std::vector<std::string> live = getCustomIconUUIDs();
    std::vector<std::string> missing;
    for (const std::string& text : icons) {
        const IconData icon = IconData::fromJsonText(text);
        if (icon.type == 2 && std::find(live.begin(), live.end(), icon.uuid) == live.end())
            missing.push_back(icon.uuid);
    }
    return missing;
}

std::string IconManager::getFaviconFilePath(const std::string& domain) {
    if (domain.empty() || domain.find('/') != std::string::npos || domain.find("..") != std::string::npos)
        return {};
    const std::string icons = Config::instance().getItemIconsFolder();
    if (icons.empty())
        return {};
    const std::string path = joinPath(joinPath(icons, "web"), domain + ".png");
    return FileUtils::fileExists(path) ? "web/" + domain : std::string();
}

bool IconManager::loadLegacyIcons(const std::string& path) {
    const nlohmann::json list = FileUtils::readJSONFromFilePath(path);
    if (list.is_null() || ((list.is_array() || list.is_object()) && list.empty()))
        return false;
    std::lock_guard<std::mutex> guard(legacyMutex());
    for (const auto& element : list) {
        if (element.is_null())
            continue;
        if (!element.is_object())
            throw nlohmann::json::type_error::create(
                306, std::string("cannot use value() with ") + element.type_name(), &element);
        auto id = element.find("id");
        auto icon = element.find("icon");
        if (id == element.end() || icon == element.end() || id->is_null() || icon->is_null())
            continue;
        std::int32_t number;
        if (id->is_boolean())
            number = id->get<bool>() ? 1 : 0;
        else if (id->is_number_float())
            number = static_cast<std::int32_t>(id->get<double>());
        else
            number = id->get<std::int32_t>();
        legacyIcons().emplace(std::to_string(number), icon->get<std::string>());
    }
    return true;
}

std::string IconManager::getLegacyIconName(std::int32_t id) {
    std::lock_guard<std::mutex> guard(legacyMutex());
    auto found = legacyIcons().find(std::to_string(id));
    return found == legacyIcons().end() ? std::string("misc/login") : found->second;
}

} // namespace Ovelin
