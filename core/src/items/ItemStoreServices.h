#pragma once

#include "security/SecureMemory.h"

#include <cstdint>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Ovelin {

struct PasswordScore {
    std::int32_t score = 0;
    bool nonCompliant = false;
};

// What the item store asks of the password-strength rules and the breach
// checker, which live elsewhere in the core. Until their owners install
// their own functions, strength is the dictionary estimate of the strength
// library and the breach check is not started.
struct ItemStoreHooks {
    std::function<PasswordScore(const secure_string& password, const std::vector<std::string>& userInputs,
                                const std::string& teamId, bool isVaultPassword)>
        evaluate;
    std::function<PasswordScore(const secure_string& password, const std::string& url,
                                const std::vector<std::string>& userInputs, const std::string& teamId,
                                bool isVaultPassword)>
        evaluateWithPolicy;
    std::function<void(const std::string& vaultUuid, const std::string& teamId)> checkVaultPasswords;
    // The password rule for a web address: the matched domain and the rule
    // (null or empty when none applies).
    std::function<std::pair<std::string, nlohmann::json>(const std::string& url)> recipeForUrl;
    // Whether a password breaks a rule: the strength evaluation with
    // {"domain", "domain_rule"}; its "strength"/"non_compliant" is the answer.
    std::function<nlohmann::json(const secure_string& password, const nlohmann::json& input)>
        passwordStrength;
};

class ItemStoreServices {
public:
    ItemStoreServices() = delete;

    static void install(ItemStoreHooks hooks);
    static ItemStoreHooks hooks();
    static void reset();

    static PasswordScore evaluate(const secure_string& password, const std::vector<std::string>& userInputs,
                                  const std::string& teamId, bool isVaultPassword);
    static PasswordScore evaluateWithPolicy(const secure_string& password, const std::string& url,
                                            const std::vector<std::string>& userInputs,
                                            const std::string& teamId, bool isVaultPassword);
    static void checkVaultPasswords(const std::string& vaultUuid, const std::string& teamId);
    static std::pair<std::string, nlohmann::json> recipeForUrl(const std::string& url);
    static nlohmann::json passwordStrength(const secure_string& password, const nlohmann::json& input);
    // 0 (guessed at once) to 4 (very hard), from the strength library's entropy.
    static std::int32_t dictionaryScore(const secure_string& password,
                                        const std::vector<std::string>& userInputs);
};

} // namespace Ovelin
