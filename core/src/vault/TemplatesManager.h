#pragma once

#include "vault/Category.h"
#include "vault/IVaultManager.h"
#include "vault/Template.h"

#include <memory>
#include <string>
#include <vector>

namespace Ovelin {

// The vault's own (custom) categories and templates.
class TemplatesManager : public IVaultManager {
public:
    explicit TemplatesManager(Vault* owner) : IVaultManager(owner) {}

    bool createTables();
    bool addOrUpdateCategory(const std::unique_ptr<Category>& category, bool update);
    bool addOrUpdateCustomTemplate(const std::unique_ptr<Template>& templ);
    bool checkIfCategoryNameAlreadyExists(const std::string& title, const std::string& uuid) const;
    bool deleteCustomCategory(const std::string& uuid, const std::string& targetUuid);
    bool deleteCustomTemplate(const std::string& uuid);
    bool deleteAllCategories();
    bool deleteAllTemplates();
    std::vector<std::unique_ptr<Category>> getAllCustomCateogries() const;
    std::unique_ptr<Category> getCustomCategoryForUUID(const std::string& uuid) const;
    std::unique_ptr<Category> getCustomCategoryForCategoryTitle(const std::string& title);
    std::vector<std::unique_ptr<Template>> getAllCustomTemplates() const;
    std::shared_ptr<Template> getCustomTemplateForUUID(const std::string& uuid) const;
    std::vector<std::unique_ptr<Template>>
    getCustomTemplatesForCateogry(const std::string& categoryUuid) const;
    int getAllCustomCategoriesCount() const;
    int getAllCustomTemplatesCount() const;
    std::vector<std::string> getAllCategoryUUIDs();
    std::vector<std::string> resetTemplateIconsForCustomUUID(std::string& iconUuid);
    bool updateTemplateIcon(const std::string& uuid, const std::string& iconText);
    bool fixOrphanedTemplatesAfterCatDeleted();
    bool fixWrongOrderedTemplates();

    mutable std::string lastError;

private:
    bool markDeleteCategory(const std::string& uuid);
    bool setCategoryOfTemplates(const std::string& from, const std::string& to);
    bool softDelete(const char* table, const std::string& uuid, const char* emptyText,
                    const char* missingText, const char* message);
    int getVersionForKey(const std::string& key) const;
    bool setVersionForKey(const std::string& key, int value);
    int count(const char* sql, const char* message) const;
};

} // namespace Ovelin
