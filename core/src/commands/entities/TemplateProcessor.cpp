#include "commands/entities/TemplateProcessor.h"

#include "commands/NotificationManager.h"
#include "commands/TeamManager.h"
#include "commands/entities/EntityServices.h"
#include "foundation/CommandException.h"
#include "foundation/Config.h"
#include "items/ItemManager.h"
#include "items/SideRecordJson.h"
#include "utils/DateUtils.h"
#include "utils/StringUtils.h"
#include "vault/Category.h"
#include "vault/IconManager.h"
#include "vault/StandardTemplates.h"
#include "vault/Template.h"
#include "vault/TemplatesManager.h"
#include "vault/Vault.h"

#include <algorithm>
#include <unordered_map>

namespace Ovelin {

namespace {

using json = nlohmann::json;

constexpr std::uint64_t kCategoryTableMask = 256;
constexpr std::uint64_t kTemplateTableMask = 128;
constexpr std::int32_t kSyncDelaySeconds = 5;
constexpr const char* kUncategorized = "uncategorized";
constexpr const char* kVaultUuidMissing = "vault_uuid not found or is not a string in data.";

void requireObject(const json& data) {
    if (!data.is_object())
        throw json::type_error::create(302, "type must be object, but is " + std::string(data.type_name()),
                                       &data);
}

// A present key must hold text; a missing one reads as the fallback.
std::string textOr(const json& data, const char* key, const std::string& fallback) {
    return data.contains(key) ? data.at(key).get<std::string>() : fallback;
}

bool hasText(const json& data, const char* key) {
    return data.contains(key) && data.at(key).is_string();
}

void notify(const std::string& name, const std::string& type, const json& data, const std::string& vaultUuid,
            const std::string& teamId) {
    NotificationManager::instance().notify(name, type, data.dump(), vaultUuid, teamId);
}

// The uuids the caller hides: every text of the array split at commas, empty
// pieces dropped. False when the list is missing or not an array.
bool hiddenUuids(const json& data, std::vector<std::string>& hidden) {
    if (!data.contains("hidden_categories") || !data["hidden_categories"].is_array())
        return false;
    for (const auto& entry : data["hidden_categories"])
        for (auto& piece : StringUtils::tokenize(entry.get<std::string>(), ","))
            hidden.push_back(std::move(piece));
    return true;
}

bool isHidden(const std::vector<std::string>& hidden, const std::string& uuid) {
    return std::find(hidden.begin(), hidden.end(), uuid) != hidden.end();
}

json visibleStandardCategories(const std::vector<std::string>& hidden) {
    json list = json::array();
    for (const auto& category : StandardTemplates::instance().categoriesToJson())
        if (!isHidden(hidden, category.value("uuid", std::string())))
            list.push_back(category);
    return list;
}

json standardEntry(const Template& templ) {
    return json{{"title", templ.title},
                {"uuid", templ.uuid},
                {"icon", IconData::toJson(templ.icon)},
                {"cateogry_uuid", templ.category_uuid}};
}

// The website login templates, each a login entry of the given category.
void appendLoginEntries(json& list, const std::string& categoryUuid) {
    const json logins =
        StandardTemplates::instance().loginTemplates(Config::instance().getLoginTemplatePath());
    if (!logins.is_array())
        return;
    for (const auto& entry : logins) {
        const std::string title = entry.at("title").get<std::string>();
        const std::string icon = entry.at("icon").get<std::string>();
        list.push_back(json{{"title", title},
                            {"uuid", "login." + title},
                            {"icon", IconData::toJson(IconData(1, icon))},
                            {"cateogry_uuid", categoryUuid}});
    }
}

// Comma list as the merged category entries carry it: empty pieces kept
// between commas, none after a trailing comma.
std::vector<std::string> splitList(const std::string& text) {
    return StringUtils::split(text, ',');
}

} // namespace

void TemplateProcessor::scheduleVaultSync(const std::string& vaultUuid, const std::string& teamId) {
    EntityServices::scheduleSync(vaultUuid, teamId, kSyncDelaySeconds);
}

void TemplateProcessor::processCommand(json& reply, const std::string& action, const json& data) {
    requireObject(data);
    if (action == "get_categories")
        reply = processGetCategories(data);
    else if (action == "get_standard_categories")
        reply = processGetStandardCategories(data);
    else if (action == "get_templates")
        reply = processGetTemplates(data);
    else if (action == "get_all_templates")
        reply = processGetAllTemplates(data);
    else if (action == "get_custom_templates")
        reply = processGetCustomTemplates(data);
    else if (action == "get_template")
        reply = processGetTemplate(data);
    else if (action == "update_category" || action == "delete_category")
        reply = processChangeCategory(action, data);
    else if (action == "create_blank_template")
        reply = processCreateBlankTemplate(data);
    else if (action == "delete_template")
        reply = processDeleteTemplate(data);
    else if (action == "add_template" || action == "update_template")
        reply = processStoreTemplate(action, data);
    else if (action == "add_category")
        reply = processAddCategory(data);
    else
        reply = makeErrorResponse("Unknown Value:'" + action + "' for key -action- for type =Template=.", 0);
}

// ---- categories -----------------------------------------------------------

json TemplateProcessor::processGetCategories(const json& data) {
    const auto vaults =
        EntityServices::getVaults(textOr(data, "vault_uuid", "primary"), textOr(data, "team_id", "local"));
    std::vector<std::string> hidden;
    if (!hiddenUuids(data, hidden))
        return makeErrorResponse("Hidden Categories UUID List not found or is not a array.", 0);

    json custom = json::array();
    std::size_t uncategorized = 0;
    for (const auto& vault : vaults) {
        if (!vault || !vault->isOpen() || !vault->templatesManager())
            continue;
        for (const auto& category : vault->templatesManager()->getAllCustomCateogries()) {
            if (isHidden(hidden, category->uuid))
                continue;
            json entry = SideRecordJson::categoryToJson(*category);
            entry["vault_uuid"] = vault->getUuid();
            entry["team_id"] = vault->getTeamId();
            custom.push_back(std::move(entry));
        }
        if (auto* items = vault->itemManager())
            uncategorized += items->getItemUUIDsForCategory(kUncategorized).size();
    }
    std::sort(custom.begin(), custom.end());

    // One entry per title (ignoring letter case) with the uuids, vaults and
    // teams of its members joined position by position.
    json merged = json::array();
    std::unordered_map<std::string, std::size_t> byTitle;
    for (auto& entry : custom) {
        const std::string key = StringUtils::toLower(entry.at("title").get<std::string>());
        auto found = byTitle.find(key);
        if (found == byTitle.end()) {
            byTitle.emplace(key, merged.size());
            merged.push_back(std::move(entry));
            continue;
        }
        json& group = merged[found->second];
        for (const char* member : {"uuid", "vault_uuid", "team_id"})
            group[member] = group[member].get<std::string>() + "," + entry[member].get<std::string>();
    }

    return json{
        {"categories", visibleStandardCategories(hidden)},
        {"categories-custom", std::move(merged)},
        {"uncategorize", json{{"uuid", kUncategorized}, {"icon", "1041"}, {"uncategorized", uncategorized}}},
        {"success", true}};
}

json TemplateProcessor::processGetStandardCategories(const json& data) {
    std::vector<std::string> hidden;
    if (!hiddenUuids(data, hidden))
        return makeErrorResponse("Hidden Categories UUID List not found or is not a array.", 0);
    return json{{"success", true}, {"categories", visibleStandardCategories(hidden)}};
}

json TemplateProcessor::processAddCategory(const json& data) {
    std::string error;
    auto category = SideRecordJson::categoryFromJson(data, error);
    if (!category)
        return makeErrorResponse(error, 0);
    const std::string vaultUuid = data.at("vault_uuid").get<std::string>();
    const std::string teamId = textOr(data, "team_id", "local");
    const auto vault = EntityServices::getVault(vaultUuid, teamId);
    if (!vault || !vault->templatesManager())
        return makeErrorResponse("Vault not found", kVaultNotFoundCode);
    TemplatesManager& templates = *vault->templatesManager();
    if (templates.checkIfCategoryNameAlreadyExists(category->title, std::string()))
        return json{{"error", ""}, {"error_code", kNameTakenCode}, {"success", false}};

    templates.lastError.clear();
    if (!templates.addOrUpdateCategory(category, false)) {
        json reply{{"success", false}};
        if (!templates.lastError.empty())
            reply["error"] = templates.lastError;
        return reply;
    }
    vault->setDirty(kCategoryTableMask, true);
    notify("category_added", "category", data, vaultUuid, teamId);
    scheduleVaultSync(vault->getUuid(), vault->getTeamId());
    EntityServices::logUsageEventNow("custom_category_added", json::object());
    return json{{"success", true}};
}

// update_category and delete_category work on a merged entry: position k of
// the vault, uuid and team lists names one stored category. Every position is
// tried; the reply succeeds only when no position failed, so a vault that is
// missing, locked or read-only is reported instead of being passed over.
json TemplateProcessor::processChangeCategory(const std::string& action, const json& data) {
    const std::string vaultText = textOr(data, "vault_uuid", "");
    const std::string uuidText = textOr(data, "uuid", "");
    const std::string teamText = textOr(data, "team_id", "");
    if (uuidText.empty())
        return makeErrorResponse("uuid not found or is not a string", 0);
    if (vaultText.empty())
        return makeErrorResponse("vault_uuid not found or is not a string", 0);
    const auto vaultList = splitList(vaultText);
    const auto uuidList = splitList(uuidText);
    const auto teamList = splitList(teamText);
    const bool update = action == "update_category";

    json reply = json::object();
    bool anyStored = false;
    bool anyFailed = false;
    auto fail = [&](const std::string& error) {
        reply["error"] = error;
        anyFailed = true;
    };
    for (std::size_t k = 0; k < vaultList.size(); ++k) {
        const std::string& vaultUuid = vaultList[k];
        const std::string& categoryUuid = uuidList.at(k);
        const std::string teamId = k < teamList.size() ? teamList[k] : std::string();
        const auto vault = EntityServices::getVault(vaultUuid, teamId);
        if (!vault || !vault->isOpen() || !vault->templatesManager()) {
            fail("Vault not found or is not open.");
            continue;
        }
        if (vault->isReadOnly()) {
            fail("Vault is read-only.");
            continue;
        }
        TemplatesManager& templates = *vault->templatesManager();
        templates.lastError.clear();

        if (update) {
            auto category = templates.getCustomCategoryForUUID(categoryUuid);
            if (!category) {
                fail("Category not found for UUID.");
                continue;
            }
            if (!SideRecordJson::categoryUpdateFromJson(data, *category)) {
                // Nothing to change is no failure, but alone it is no success either.
                reply["error"] = "Category attributes are same.";
                continue;
            }
            if (templates.checkIfCategoryNameAlreadyExists(category->title, categoryUuid)) {
                fail("");
                reply["error_code"] = kNameTakenCode;
                continue;
            }
            if (!templates.addOrUpdateCategory(category, true)) {
                fail(templates.lastError.empty() ? "Unknown Error." : templates.lastError);
                continue;
            }
            vault->setDirty(kCategoryTableMask, true);
            notify("category_changed", "category", data, vaultUuid, teamId);
        } else {
            // Items only leave a category that is really gone: a refused
            // delete (a standard category, an unknown uuid) moves nothing.
            if (!templates.deleteCustomCategory(categoryUuid, "misc")) {
                fail(templates.lastError.empty() ? "Unknown Error." : templates.lastError);
                continue;
            }
            if (auto* items = vault->itemManager()) {
                const auto moved = items->getItemUUIDsForCategory(categoryUuid);
                if (!moved.empty() && !items->setItemCategory(moved, kUncategorized))
                    fail(items->getLastError().empty() ? "Unknown Error." : items->getLastError());
            }
            vault->setDirty(kCategoryTableMask, true);
            notify("category_deleted", "category", data, vaultUuid, teamId);
        }
        anyStored = true;
        scheduleVaultSync(vaultUuid, teamId);
    }
    reply["success"] = anyStored && !anyFailed;
    return reply;
}

// ---- templates ------------------------------------------------------------

json TemplateProcessor::processGetAllTemplates(const json& data) {
    if (!hasText(data, "vault_uuid"))
        return makeErrorResponse(kVaultUuidMissing, 0);
    const auto vault =
        EntityServices::getVault(data["vault_uuid"].get<std::string>(), textOr(data, "team_id", "local"));
    if (!vault)
        return makeErrorResponse("Vault not found for given uuid.", 0);
    const bool withLogins =
        data.contains("get_login_templates") ? data["get_login_templates"].get<bool>() : false;

    json list = json::array();
    for (const auto& category : StandardTemplates::instance().categories())
        for (const auto& templ : StandardTemplates::instance().templatesOfCategory(category->uuid)) {
            json entry = standardEntry(*templ);
            entry["type"] = "standard";
            list.push_back(std::move(entry));
        }
    if (withLogins)
        appendLoginEntries(list, "login");
    if (auto* templates = vault->templatesManager())
        for (const auto& templ : templates->getAllCustomTemplates()) {
            json entry = SideRecordJson::templateToJson(*templ);
            entry["vault_uuid"] = vault->getUuid();
            entry["team_id"] = vault->getTeamId();
            entry["type"] = "custom";
            list.push_back(std::move(entry));
        }
    return json{{"templates", std::move(list)}, {"success", true}};
}

json TemplateProcessor::processGetTemplates(const json& data) {
    const auto vaults =
        EntityServices::getVaults(textOr(data, "vault_uuid", "primary"), textOr(data, "team_id", "local"));
    if (!hasText(data, "uuid"))
        return makeErrorResponse("Category UUID not found or is not a string in data.", 0);
    const std::string categoryUuid = data["uuid"].get<std::string>();

    json list = json::array();
    for (const auto& vault : vaults) {
        if (!vault || !vault->templatesManager())
            continue;
        for (const auto& templ : vault->templatesManager()->getCustomTemplatesForCateogry(categoryUuid)) {
            json entry = SideRecordJson::templateToJson(*templ);
            entry["custom"] = 1;
            entry["vault_uuid"] = vault->getUuid();
            entry["team_id"] = vault->getTeamId();
            list.push_back(std::move(entry));
        }
    }
    for (const auto& templ : StandardTemplates::instance().templatesOfCategory(categoryUuid))
        list.push_back(standardEntry(*templ));
    if (categoryUuid == "login")
        appendLoginEntries(list, categoryUuid);
    return json{{"templates", std::move(list)}, {"success", true}};
}

json TemplateProcessor::processGetCustomTemplates(const json& data) {
    if (!hasText(data, "vault_uuid"))
        return makeErrorResponse(kVaultUuidMissing, 0);
    const std::string vaultUuid = data["vault_uuid"].get<std::string>();
    const auto vault = EntityServices::getVault(vaultUuid, textOr(data, "team_id", "local"));
    if (!vault)
        return makeErrorResponse("Vault not found for given uuid.", 0);

    json list = json::array();
    if (auto* templates = vault->templatesManager())
        for (const auto& templ : templates->getAllCustomTemplates()) {
            json entry = SideRecordJson::templateToJson(*templ);
            entry["vault_uuid"] = vaultUuid;
            entry["team_id"] = vault->getTeamId();
            if (auto standard = StandardTemplates::instance().findCategory(templ->category_uuid))
                entry["category"] = SideRecordJson::categoryToJson(*standard);
            else if (auto own = templates->getCustomCategoryForUUID(templ->category_uuid))
                entry["category"] = SideRecordJson::categoryToJson(*own);
            list.push_back(std::move(entry));
        }
    return json{{"templates", std::move(list)}, {"success", true}};
}

json TemplateProcessor::processGetTemplate(const json& data) {
    if (!hasText(data, "vault_uuid"))
        return makeErrorResponse(kVaultUuidMissing, 0);
    if (!hasText(data, "uuid"))
        return makeErrorResponse("template UUID not found or is not a string in data.", 0);
    const std::string uuid = data["uuid"].get<std::string>();
    StandardTemplates& standard = StandardTemplates::instance();

    std::shared_ptr<Template> found;
    if (StringUtils::startsWith(uuid, "login.")) {
        found = standard.findTemplate("login.default");
        std::string title;
        for (const auto& piece : StringUtils::tokenize(uuid, "."))
            title = piece;
        const json login = standard.findLoginTemplate(title);
        if (found && login.is_object()) {
            json templ = SideRecordJson::templateToJson(*found);
            templ["title"] = title;
            templ["icon"] = IconData::toJson(IconData(1, login.at("icon").get<std::string>()));
            return json{{"template", std::move(templ)}, {"success", true}};
        }
    } else {
        found = standard.findTemplate(uuid);
    }
    if (!found) {
        const auto vault =
            EntityServices::getVault(data["vault_uuid"].get<std::string>(), textOr(data, "team_id", "local"));
        if (vault && vault->templatesManager())
            found = vault->templatesManager()->getCustomTemplateForUUID(uuid);
    }
    if (!found)
        return json{{"success", false}};
    return json{{"template", SideRecordJson::templateToJson(*found)}, {"success", true}};
}

json TemplateProcessor::processCreateBlankTemplate(const json& data) {
    if (!hasText(data, "vault_uuid"))
        return makeErrorResponse(kVaultUuidMissing, 0);
    if (!hasText(data, "uuid"))
        return makeErrorResponse("Category UUID not found or is not a string in data.", 0);
    const std::string categoryUuid = data["uuid"].get<std::string>();

    IconData icon(1, "misc/login");
    if (auto standardIcon = StandardTemplates::instance().categoryIcon(categoryUuid)) {
        icon = *standardIcon;
    } else {
        const auto vault =
            EntityServices::getVault(data["vault_uuid"].get<std::string>(),
                                     textOr(data, "team_id", TeamManager::instance().getMasterTeamId()));
        if (vault && vault->templatesManager())
            if (auto custom = vault->templatesManager()->getCustomCategoryForUUID(categoryUuid))
                icon = IconData(1, IconManager::getLegacyIconName(std::stoi(custom->icon)));
    }
    Template blank(generateUuid(), std::string(), icon, categoryUuid, currentTimeSeconds(), false);
    return json{{"template", SideRecordJson::templateToJson(blank)}, {"success", true}};
}

json TemplateProcessor::processStoreTemplate(const std::string& action, const json& data) {
    if (!hasText(data, "vault_uuid"))
        return makeErrorResponse(kVaultUuidMissing, 0);
    std::unique_ptr<Template> templ = SideRecordJson::templateFromJson(data);
    if (!templ)
        return makeErrorResponse("Template attirbutes are malformed in data.", 0);
    const std::string vaultUuid = data["vault_uuid"].get<std::string>();
    const std::string teamId = textOr(data, "team_id", "local");
    const auto vault = EntityServices::getVault(vaultUuid, teamId);
    if (!vault || !vault->isOpen() || !vault->templatesManager())
        return makeErrorResponse("vault not found or is not opened for given uuid.", 0);
    TemplatesManager& templates = *vault->templatesManager();
    templates.lastError.clear();
    if (!templates.addOrUpdateCustomTemplate(templ)) {
        json reply{{"success", false}};
        if (!templates.lastError.empty())
            reply["error"] = templates.lastError;
        return reply;
    }
    vault->setDirty(kTemplateTableMask, true);
    const bool added = action == "add_template";
    notify(added ? "template_added" : "template_changed", "template", data, vaultUuid, teamId);
    if (added)
        EntityServices::logUsageEventNow("custom_template_added", json::object());
    scheduleVaultSync(vault->getUuid(), vault->getTeamId());
    return json{{"success", true}};
}

json TemplateProcessor::processDeleteTemplate(const json& data) {
    if (!hasText(data, "uuid"))
        return makeErrorResponse("Template UUID not found or is not a string in data.", 0);
    if (!hasText(data, "vault_uuid"))
        return makeErrorResponse(kVaultUuidMissing, 0);
    const std::string vaultUuid = data["vault_uuid"].get<std::string>();
    const std::string teamId = textOr(data, "team_id", "local");
    const auto vault = EntityServices::getVault(vaultUuid, teamId);
    if (!vault || !vault->isOpen() || !vault->templatesManager())
        return makeErrorResponse("Vault not found/open for uuid : " + vaultUuid, 0);
    const bool deleted = vault->templatesManager()->deleteCustomTemplate(data["uuid"].get<std::string>());
    if (deleted) {
        vault->setDirty(kTemplateTableMask, true);
        notify("template_deleted", "template", data, vaultUuid, teamId);
        scheduleVaultSync(vault->getUuid(), vault->getTeamId());
    }
    return json{{"success", deleted}};
}

} // namespace Ovelin
