#pragma once

#include "vault/Category.h"
#include "vault/IconData.h"
#include "vault/Template.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Ovelin {

// The built-in categories and templates, read from the templates file of the
// user's language, and the login templates of known websites.
class StandardTemplates {
public:
    StandardTemplates() = default;

    // The process-wide holder. The core root may install its own member with
    // setInstance; until then a holder of this unit serves.
    static StandardTemplates& instance();
    static void setInstance(StandardTemplates* holder);

    // Throws the JSON reader's errors (and std::invalid_argument /
    // std::out_of_range for a bad field uid) for a malformed file; the
    // categories completed before the failure stay.
    bool load(const std::string& path);
    std::vector<std::shared_ptr<Category>> categories() const;
    nlohmann::json categoriesToJson() const;
    std::shared_ptr<Category> findCategory(const std::string& uuid) const;
    std::vector<std::shared_ptr<Template>> templatesOfCategory(const std::string& uuid) const;
    // Null for an unknown category or one without templates.
    std::shared_ptr<Icon> categoryIcon(const std::string& uuid) const;
    std::shared_ptr<Template> findTemplate(const std::string& uuid) const;
    std::string fieldLabel(const std::string& templateUuid, std::int32_t uid) const;
    std::string defaultWebsiteLabel() const { return fieldLabel("login.default", 13); }
    nlohmann::json loginTemplates(const std::string& path);
    nlohmann::json findLoginTemplate(const std::string& title) const;

private:
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<Category>> list;
    nlohmann::json logins;
};

} // namespace Ovelin
