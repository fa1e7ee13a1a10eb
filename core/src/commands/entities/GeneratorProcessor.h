#pragma once

#include "security/SecureMemory.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace Ovelin {

class Vault;

// Commands of type "generator": passwords from a recipe, the stored recipe of
// the team's primary vault, the history of generated passwords, key files; and
// the strength estimates of the secret-carrying "master" entry. Keeps no state.
class GeneratorProcessor {
public:
    GeneratorProcessor() = delete;

    static nlohmann::json processCommand(const std::string& action, const nlohmann::json& data);

    static nlohmann::json processGenerate(const nlohmann::json& data);
    static nlohmann::json processCheckFileSize(const nlohmann::json& data);
    static nlohmann::json processGenerateKeyfile(const nlohmann::json& data);
    static nlohmann::json processOtherCommand(const std::string& action, const nlohmann::json& data);

    // Null when nothing was generated. Also used by the browser extension.
    static nlohmann::json generateFromOptions(const nlohmann::json& options);
    static nlohmann::json getRecipe(const std::shared_ptr<Vault>& vault, const std::string& domain,
                                    const std::string& rule);

    // The password travels beside the command; null means none was given.
    static nlohmann::json estimatePasswordStrength(const secure_string* password, const nlohmann::json& data);
    static nlohmann::json processVerifyPasswordForRules(const secure_string* password, const nlohmann::json& data);
    // Also checks the password against data's "domain_rule" (JSON text).
    static nlohmann::json processPasswordStrength(const secure_string* password, const nlohmann::json& data);

    // Change mask of the password history.
    static constexpr std::uint64_t kHistoryDirtyMask = 16384;
    static constexpr std::int32_t kHistorySyncDelaySeconds = 2;

private:
    static nlohmann::json processGetRecipeWithoutVault(const std::string& action, const nlohmann::json& data);
    static nlohmann::json processUpdateRecipe(const std::shared_ptr<Vault>& vault, const nlohmann::json& data);
    static nlohmann::json processUpdateRecipeProperties(const std::shared_ptr<Vault>& vault,
                                                        const nlohmann::json& data);
    static nlohmann::json storeRecipe(const std::shared_ptr<Vault>& vault, const nlohmann::json& recipe);
    static nlohmann::json storedRecipe(const std::shared_ptr<Vault>& vault);
    static void recordHistoryChange(const std::shared_ptr<Vault>& vault, const std::string& name,
                                    const nlohmann::json& data, const std::string& teamId);
    static void markVaultChanged(const std::shared_ptr<Vault>& vault);
};

} // namespace Ovelin
