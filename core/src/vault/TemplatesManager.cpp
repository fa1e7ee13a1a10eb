#include "vault/TemplatesManager.h"

#include "utils/DateUtils.h"
#include "utils/StringUtils.h"
#include "vault/SqlStatement.h"
#include "vault/StandardTemplates.h"
#include "vault/Vault.h"
#include "vault/VaultLog.h"
#include "vault/VaultTables.h"

#include <map>

namespace Ovelin {

namespace {

constexpr const char* kContext = "TemplatesManager";

void logError(const std::string& message, const std::string& error) {
    if (!error.empty())
        vaultDebug(kContext, message, error);
}

// A field list that no longer parses drops that template from the result
// instead of failing the whole query.
std::unique_ptr<Template> templateFromRow(std::string uuid, std::string title, const std::string& icon,
                                          std::string category, std::int64_t updatedAt,
                                          const std::string& fields) {
    auto templ = std::make_unique<Template>(
        std::move(uuid), std::move(title), IconData::fromJsonText(icon), std::move(category),
        static_cast<std::uint64_t>(static_cast<std::uint32_t>(updatedAt)), false);
    try {
        templ->fields = Template::fieldsFromJson(fields.empty() ? "null" : fields);
    } catch (const std::exception& e) {
        vaultDebug(kContext, "Skipping a template whose field list does not read: ", e.what());
        return nullptr;
    }
    return templ;
}

} // namespace

bool TemplatesManager::createTables() {
    return VaultTables::create(
        *vault,
        {{"CREATE TABLE IF NOT EXISTS template(ID INTEGER PRIMARY KEY AUTOINCREMENT,uuid TEXT UNIQUE NOT "
          "NULL,title "
          "TEXT,cateogry_uuid TEXT,icon TEXT,field_json TEXT,updated_at INTEGER,deleted INTEGER,extra TEXT "
          "DEFAULT "
          "'');",
          "Error creating template table."},
         {"CREATE TABLE IF NOT EXISTS category(ID INTEGER PRIMARY KEY AUTOINCREMENT,uuid TEXT,title "
          "TEXT,icon "
          "TEXT,updated_at INTEGER,deleted INTEGER,extra TEXT DEFAULT '');",
          "Error creating category table."}},
        lastError, kContext);
}

bool TemplatesManager::addOrUpdateCategory(const std::unique_ptr<Category>& category, bool update) {
    if (!category || category->uuid.empty()) {
        lastError = "Error: UUID of category can not be empty.";
        return false;
    }
    for (const auto& standard : StandardTemplates::instance().categories())
        if (standard->uuid == category->uuid)
            return false;
    bool exists = update;
    if (!exists) {
        vault->executeRead([&](sqlite3* db) {
            SqlStatement select(db, "select ID from category where uuid=?;");
            select.bind(1, category->uuid);
            exists = select.step();
        });
    }
    bool ok = false;
    std::string error;
    vault->executeWrite([&](sqlite3* db) {
        SqlStatement write(
            db, exists ? "update category set uuid=?,title=?,icon=?,updated_at=?,deleted=? where uuid=?;"
                       : "INSERT INTO category(uuid,title,icon,updated_at,deleted) VALUES(?,?,?,?,?);");
        write.bind(1, category->uuid).bind(2, category->title).bind(3, category->icon);
        write.bind(4, static_cast<std::int64_t>(currentTimeSeconds())).bind(5, category->deleted);
        if (exists)
            write.bind(6, category->uuid);
        ok = write.run();
        if (!ok)
            error = write.errorMessage();
    });
    if (!error.empty()) {
        lastError = error;
        logError("Error executing query of adding/updating category.", error);
    }
    return ok;
}

bool TemplatesManager::addOrUpdateCustomTemplate(const std::unique_ptr<Template>& templ) {
    if (!templ || templ->uuid.empty()) {
        lastError = "Error: UUID of template can not be empty.";
        return false;
    }
    bool exists = false;
    std::string error;
    static const char* kCheck = "select ID from template where uuid=?;";
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db, kCheck);
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        select.bind(1, templ->uuid);
        exists = select.step();
    });
    if (!error.empty())
        vaultDebug(kContext,
                   std::string("Error executing query of adding/updating template item.") + kCheck + " 401",
                   error);
    const std::string icon = IconData::toJsonText(templ->icon);
    const std::string fields = Template::fieldsToJson(*templ);
    bool ok = false;
    error.clear();
    vault->executeWrite([&](sqlite3* db) {
        SqlStatement write(
            db, exists ? "update template set uuid=?,title=?,cateogry_uuid=?,icon=?,field_json=?,"
                         "updated_at=?,deleted=? where uuid=?;"
                       : "INSERT INTO template(uuid,title,cateogry_uuid,icon,field_json,updated_at,"
                         "deleted) VALUES(?,?,?,?,?,?,?);");
        write.bind(1, templ->uuid)
            .bind(2, templ->title)
            .bind(3, templ->category_uuid)
            .bind(4, icon)
            .bind(5, fields);
        write.bind(6, static_cast<std::int64_t>(templ->updated_at)).bind(7, templ->deleted ? 1 : 0);
        if (exists)
            write.bind(8, templ->uuid);
        ok = write.run();
        if (!ok)
            error = write.errorMessage();
    });
    logError("Error preparing/executing query of adding/updating template item.", error);
    return ok;
}

bool TemplatesManager::checkIfCategoryNameAlreadyExists(const std::string& title,
                                                        const std::string& uuid) const {
    for (const auto& standard : StandardTemplates::instance().categories())
        if (StringUtils::equalsIgnoreCase(standard->title, title))
            return true;
    bool taken = false;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db, "select uuid from category where title=? and deleted=0;");
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        select.bind(1, title);
        while (select.step())
            if (select.text(0) != uuid) {
                taken = true;
                break;
            }
    });
    logError("Error while preparing query of checkIfCategoryNameAlreadyExistss from database.", error);
    return taken;
}

bool TemplatesManager::softDelete(const char* table, const std::string& uuid, const char* emptyText,
                                  const char* missingText, const char* message) {
    if (uuid.empty()) {
        lastError = emptyText;
        return false;
    }
    bool ok = false;
    std::string error;
    vault->executeWrite([&](sqlite3* db) {
        SqlStatement update(db, std::string("update ") + table + " set updated_at=?,deleted=? where uuid=?;");
        if (!update.ok()) {
            error = update.errorMessage();
            return;
        }
        update.bind(1, static_cast<std::int64_t>(currentTimeSeconds())).bind(2, 1).bind(3, uuid);
        ok = update.run();
        if (!ok) {
            error = update.errorMessage();
            lastError = error;
        }
        if (sqlite3_changes(db) == 0) {
            ok = false;
            lastError = missingText;
        }
    });
    logError(message, error);
    return ok;
}

bool TemplatesManager::markDeleteCategory(const std::string& uuid) {
    return softDelete("category", uuid, "Error: UUID of category can not be empty.",
                      "Category uuid does not exist in database.",
                      "Error preparing/executing query of deleting category.");
}

bool TemplatesManager::deleteCustomTemplate(const std::string& uuid) {
    return softDelete("template", uuid, "Error: UUID of template can not be empty.",
                      "Template uuid does not exist in database.",
                      "Error while preparing/executing query of deleting template.");
}

bool TemplatesManager::setCategoryOfTemplates(const std::string& from, const std::string& to) {
    bool ok = true;
    std::string error;
    vault->executeWrite([&](sqlite3* db) {
        SqlStatement update(db, "UPDATE template SET cateogry_uuid=? WHERE cateogry_uuid=?");
        update.bind(1, to).bind(2, from);
        ok = update.run();
        if (!ok)
            error = update.errorMessage();
    });
    logError("Error preparing/executing query of setCategoryOfTemplates.", error);
    return ok;
}

bool TemplatesManager::deleteCustomCategory(const std::string& uuid, const std::string& targetUuid) {
    return markDeleteCategory(uuid) && setCategoryOfTemplates(uuid, targetUuid);
}

bool TemplatesManager::deleteAllCategories() {
    bool ok = true;
    std::string error;
    vault->executeWrite([&](sqlite3* db) {
        ok = SqlStatement::execute(db, "DELETE FROM category;");
        if (!ok)
            error = sqlite3_errmsg(db);
    });
    logError("Error in deleting from category table.",
             error.empty() ? error : error + "DELETE FROM category;");
    return ok;
}

bool TemplatesManager::deleteAllTemplates() {
    bool ok = true;
    std::string error;
    vault->executeWrite([&](sqlite3* db) {
        ok = SqlStatement::execute(db, "DELETE FROM template;");
        if (!ok)
            error = sqlite3_errmsg(db);
    });
    logError("Error in deleting from template table.",
             error.empty() ? error : error + "DELETE FROM template;");
    return ok;
}

std::vector<std::unique_ptr<Category>> TemplatesManager::getAllCustomCateogries() const {
    std::vector<std::unique_ptr<Category>> categories;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db, "select uuid,title,icon from category where deleted=0 order by updated_at;");
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        while (select.step())
            categories.push_back(
                std::make_unique<Category>(select.text(0), select.text(1), select.text(2), 0));
    });
    logError("Error while preparing query of get categories from database.", error);
    return categories;
}

std::unique_ptr<Category> TemplatesManager::getCustomCategoryForUUID(const std::string& uuid) const {
    std::unique_ptr<Category> category;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db, "select title,icon from category where uuid=? and deleted=0;");
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        select.bind(1, uuid);
        while (select.step())
            category = std::make_unique<Category>(uuid, select.text(0), select.text(1), 0);
    });
    logError("Error while preparing query of get category for uuid from database.", error);
    return category;
}

std::unique_ptr<Category> TemplatesManager::getCustomCategoryForCategoryTitle(const std::string& title) {
    std::unique_ptr<Category> category;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db, "select title,icon,uuid from category where title=? and deleted=0;");
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        select.bind(1, title);
        while (select.step())
            category = std::make_unique<Category>(select.text(2), select.text(0), select.text(1), 0);
    });
    logError("Error while preparing query of get custom category from name from database.", error);
    return category;
}

std::vector<std::unique_ptr<Template>> TemplatesManager::getAllCustomTemplates() const {
    std::vector<std::unique_ptr<Template>> templates;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(
            db, "select distinct uuid,title,cateogry_uuid,icon,field_json,updated_at from template "
                "where deleted=0;");
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        while (select.step())
            if (auto templ = templateFromRow(select.text(0), select.text(1), select.text(3), select.text(2),
                                             select.integer(5), select.text(4)))
                templates.push_back(std::move(templ));
    });
    logError("Error while preparing query of get templates from database.", error);
    return templates;
}

std::shared_ptr<Template> TemplatesManager::getCustomTemplateForUUID(const std::string& uuid) const {
    std::shared_ptr<Template> templ;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(
            db, "select cateogry_uuid,title,icon,field_json,updated_at from template where deleted=0 "
                "and uuid=?;");
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        select.bind(1, uuid);
        while (select.step())
            templ = templateFromRow(uuid, select.text(1), select.text(2), select.text(0), select.integer(4),
                                    select.text(3));
    });
    logError("Error while preparing query of get templates from database.", error);
    return templ;
}

std::vector<std::unique_ptr<Template>>
TemplatesManager::getCustomTemplatesForCateogry(const std::string& categoryUuid) const {
    std::vector<std::unique_ptr<Template>> templates;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(
            db, "select distinct uuid,title,icon,field_json,updated_at from template where deleted=0 "
                "and cateogry_uuid=? order by title");
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        select.bind(1, categoryUuid);
        while (select.step())
            if (auto templ = templateFromRow(select.text(0), select.text(1), select.text(2), categoryUuid,
                                             select.integer(4), select.text(3)))
                templates.push_back(std::move(templ));
    });
    logError("Error while preparing query of get templates from database.", error);
    return templates;
}

int TemplatesManager::count(const char* sql, const char* message) const {
    int value = 0;
    std::string error;
    vault->executeRead([&](sqlite3* db) {
        SqlStatement select(db, sql);
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        if (select.step())
            value = select.integer(0);
    });
    logError(message, error);
    return value;
}

int TemplatesManager::getAllCustomCategoriesCount() const {
    return count("SELECT COUNT(*) FROM category WHERE deleted=0;",
                 "Error while fetching custom category count: ");
}

int TemplatesManager::getAllCustomTemplatesCount() const {
    return count("SELECT COUNT(DISTINCT uuid) FROM template WHERE deleted=0;",
                 "Error while fetching custom template count: ");
}

std::vector<std::string> TemplatesManager::getAllCategoryUUIDs() {
    std::vector<std::string> uuids;
    for (const auto& category : StandardTemplates::instance().categories())
        uuids.push_back(category->uuid);
    for (const auto& category : getAllCustomCateogries())
        uuids.push_back(category->uuid);
    return uuids;
}

std::vector<std::string> TemplatesManager::resetTemplateIconsForCustomUUID(std::string& iconUuid) {
    std::map<std::string, std::string> candidates;
    std::string error;
    vault->executeWrite([&](sqlite3* db) {
        SqlStatement select(db, "select uuid,icon from template where deleted=0 and icon LIKE ?");
        if (!select.ok()) {
            error = select.errorMessage();
            return;
        }
        select.bind(1, "%" + iconUuid + "%");
        while (select.step())
            candidates[select.text(0)] = select.text(1);
    });
    logError("", error);
    std::vector<std::string> changed;
    for (const auto& [uuid, text] : candidates) {
        IconData icon = IconData::fromJsonText(text);
        if (icon.uuid != iconUuid)
            continue;
        icon.uuid.clear();
        if (icon.type == 2)
            icon.type = 1;
        updateTemplateIcon(uuid, IconData::toJsonText(icon));
        changed.push_back(uuid);
    }
    return changed;
}

bool TemplatesManager::updateTemplateIcon(const std::string& uuid, const std::string& iconText) {
    bool ok = false;
    std::string error;
    vault->executeWrite([&](sqlite3* db) {
        SqlStatement update(db, "update template set icon=?,updated_at=? where uuid=?;");
        update.bind(1, iconText).bind(2, static_cast<std::int64_t>(currentTimeSeconds())).bind(3, uuid);
        ok = update.run();
        if (!ok)
            error = update.errorMessage();
    });
    logError("Error while preparing/executing query of updating item icon data.", error);
    return ok;
}

int TemplatesManager::getVersionForKey(const std::string& key) const {
    return VaultTables::readVersion(*vault, key, kContext);
}

bool TemplatesManager::setVersionForKey(const std::string& key, int value) {
    return VaultTables::writeVersion(*vault, key, value, kContext);
}

bool TemplatesManager::fixOrphanedTemplatesAfterCatDeleted() {
    return VaultTables::repairOnce(
        *vault, "fix-orphaned-templates",
        "UPDATE template SET cateogry_uuid = 'misc' where cateogry_uuid IN ( SELECT "
        "uuid from category where deleted = 1 )",
        "Error executing query of fixOrphanedTemplatesAfterCatDeleted", kContext);
}

bool TemplatesManager::fixWrongOrderedTemplates() {
    if (getVersionForKey("fix-wrong-ordered-templates") != 0)
        return true;
    for (auto& templ : getAllCustomTemplates()) {
        nlohmann::json fields = nlohmann::json::parse(Template::fieldsToJson(*templ));
        if (fields.is_array()) {
            int order = 1;
            for (auto& field : fields)
                field["orde"] = order++;
            templ->fields = Template::fieldsFromJson(
                fields.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        }
        if (!addOrUpdateCustomTemplate(templ))
            return false;
    }
    return setVersionForKey("fix-wrong-ordered-templates", 1);
}

} // namespace Ovelin
