#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace Ovelin {

// Commands of type "template": the standard and custom categories and
// templates of the category and template screens and the sidebar. Standard
// ones come from the built-in template store and never change; custom ones
// are rows of each vault's own tables.
class TemplateProcessor {
public:
    TemplateProcessor() = delete;

    static void processCommand(nlohmann::json& reply, const std::string& action, const nlohmann::json& data);

    // Asks for an early sync of a vault whose categories or templates changed.
    static void scheduleVaultSync(const std::string& vaultUuid, const std::string& teamId);

    static constexpr std::int32_t kNameTakenCode = -999;
    static constexpr std::int32_t kVaultNotFoundCode = -972;

private:
    static nlohmann::json processGetCategories(const nlohmann::json& data);
    static nlohmann::json processGetStandardCategories(const nlohmann::json& data);
    static nlohmann::json processAddCategory(const nlohmann::json& data);
    static nlohmann::json processChangeCategory(const std::string& action, const nlohmann::json& data);

    static nlohmann::json processGetAllTemplates(const nlohmann::json& data);
    static nlohmann::json processGetTemplates(const nlohmann::json& data);
    static nlohmann::json processGetCustomTemplates(const nlohmann::json& data);
    static nlohmann::json processGetTemplate(const nlohmann::json& data);
    static nlohmann::json processCreateBlankTemplate(const nlohmann::json& data);
    static nlohmann::json processStoreTemplate(const std::string& action, const nlohmann::json& data);
    static nlohmann::json processDeleteTemplate(const nlohmann::json& data);
};

} // namespace Ovelin
