#include "items/ItemStoreServices.h"

#include <zxcvbn.h>

#include <cmath>
#include <mutex>
#include <shared_mutex>

namespace Ovelin {

namespace {

std::shared_mutex& hooksMutex() {
    static std::shared_mutex mutex;
    return mutex;
}

ItemStoreHooks& hooksStorage() {
    static ItemStoreHooks hooks;
    return hooks;
}

ItemStoreHooks current() {
    std::shared_lock lock(hooksMutex());
    return hooksStorage();
}

} // namespace

void ItemStoreServices::install(ItemStoreHooks hooks) {
    std::unique_lock lock(hooksMutex());
    hooksStorage() = std::move(hooks);
}

ItemStoreHooks ItemStoreServices::hooks() {
    return current();
}

void ItemStoreServices::reset() {
    install(ItemStoreHooks{});
}

std::int32_t ItemStoreServices::dictionaryScore(const secure_string& password,
                                                const std::vector<std::string>& userInputs) {
    std::vector<const char*> words;
    words.reserve(userInputs.size() + 1);
    for (const auto& input : userInputs)
        if (!input.empty())
            words.push_back(input.c_str());
    words.push_back(nullptr);
    const double bits = ZxcvbnMatch(password.c_str(), words.data(), nullptr);
    // Guess counts of 10^3, 10^6, 10^8 and 10^10 mark the score steps.
    const double guesses = std::log10(2.0) * bits;
    if (guesses < 3)
        return 0;
    if (guesses < 6)
        return 1;
    if (guesses < 8)
        return 2;
    if (guesses < 10)
        return 3;
    return 4;
}

PasswordScore ItemStoreServices::evaluate(const secure_string& password,
                                          const std::vector<std::string>& userInputs,
                                          const std::string& teamId, bool isVaultPassword) {
    auto hooks = current();
    if (hooks.evaluate)
        return hooks.evaluate(password, userInputs, teamId, isVaultPassword);
    return PasswordScore{dictionaryScore(password, userInputs), false};
}

PasswordScore ItemStoreServices::evaluateWithPolicy(const secure_string& password, const std::string& url,
                                                    const std::vector<std::string>& userInputs,
                                                    const std::string& teamId, bool isVaultPassword) {
    auto hooks = current();
    if (hooks.evaluateWithPolicy)
        return hooks.evaluateWithPolicy(password, url, userInputs, teamId, isVaultPassword);
    return evaluate(password, userInputs, teamId, isVaultPassword);
}

void ItemStoreServices::checkVaultPasswords(const std::string& vaultUuid, const std::string& teamId) {
    auto hooks = current();
    if (hooks.checkVaultPasswords)
        hooks.checkVaultPasswords(vaultUuid, teamId);
}

} // namespace Ovelin

namespace Ovelin {

std::pair<std::string, nlohmann::json> ItemStoreServices::recipeForUrl(const std::string& url) {
    auto hooks = current();
    return hooks.recipeForUrl ? hooks.recipeForUrl(url) : std::pair<std::string, nlohmann::json>{};
}

nlohmann::json ItemStoreServices::passwordStrength(const secure_string& password,
                                                   const nlohmann::json& input) {
    auto hooks = current();
    return hooks.passwordStrength ? hooks.passwordStrength(password, input) : nlohmann::json::object();
}

} // namespace Ovelin
