#include "commands/entities/GeneratorProcessor.h"

#include "commands/NotificationManager.h"
#include "commands/entities/EntityServices.h"
#include "commands/entities/GeneratorRecipes.h"
#include "commands/entities/Keyfile.h"
#include "commands/entities/PasswordRule.h"
#include "commands/entities/PasswordStrength.h"
#include "commands/entities/RecipeGenerator.h"
#include "commands/entities/WordListGenerator.h"
#include "foundation/CommandException.h"
#include "utils/DateUtils.h"
#include "vault/PasswordGenerator.h"
#include "vault/PasswordHistory.h"
#include "vault/Vault.h"
#include "vault/VaultSettings.h"

#include <cmath>
#include <limits>

namespace Ovelin {

namespace {

constexpr const char* kRecipeKey = "pw_recipe";
constexpr const char* kRecipeVault = "primary";

bool isEmptyJson(const nlohmann::json& value) {
    return value.is_null() || ((value.is_object() || value.is_array()) && value.empty());
}

std::string textOr(const nlohmann::json& data, const char* key, const std::string& fallback) {
    if (!data.is_object() || !data.contains(key))
        return fallback;
    return data.at(key).get<std::string>();
}


} // namespace

nlohmann::json GeneratorProcessor::processCommand(const std::string& action, const nlohmann::json& data) {
    if (action == "generate")
        return processGenerate(data);
    if (action == "check_filesize")
        return processCheckFileSize(data);
    if (action == "generate_keyfile")
        return processGenerateKeyfile(data);
    return processOtherCommand(action, data);
}

nlohmann::json GeneratorProcessor::processGenerate(const nlohmann::json& data) {
    if (!data.is_object())
        throw nlohmann::json::type_error::create(302, "type must be object, but is " + std::string(data.type_name()),
                                                 &data);
    const nlohmann::json options = data.contains("options") ? data["options"] : nlohmann::json();
    if (!options.is_object())
        return makeErrorResponse("Data does not contain Recipe Options object.", 0);
    const nlohmann::json result = generateFromOptions(options);
    if (isEmptyJson(result))
        return makeErrorResponse("Error while generating password with the options.", 0);
    return nlohmann::json{{"success", true}, {"generated", result}};
}

nlohmann::json GeneratorProcessor::generateFromOptions(const nlohmann::json& options) {
    // Only an explicit false (or 0) picks random characters; anything else,
    // an absent member included, asks for words.
    bool words = true;
    if (options.is_object() && options.contains("diceware")) {
        const auto& flag = options["diceware"];
        if (flag.is_boolean())
            words = flag.get<bool>();
        else if (flag.is_number())
            words = flag.get<double>() != 0;
    }
    if (words) {
        WordListGenerator generator(options);
        const auto result = generator.generate();
        return result ? generator.toJson(*result) : nlohmann::json();
    }
    RecipeGenerator generator(options);
    const auto result = generator.generate();
    return result ? RecipeGenerator::toJson(*result) : nlohmann::json();
}

nlohmann::json GeneratorProcessor::processCheckFileSize(const nlohmann::json& data) {
    if (!data.is_object() || !data.contains("path"))
        return makeErrorResponse("Path not found in data.", 0);
    const KeyfileReadResult result = readKeyfile(data.at("path").get<std::string>());
    if (result.code == KeyfileCodes::kOk)
        return nlohmann::json{{"success", true}};
    return nlohmann::json{{"success", false}, {"error_code", result.code}};
}

nlohmann::json GeneratorProcessor::processGenerateKeyfile(const nlohmann::json& data) {
    if (!data.is_object())
        throw nlohmann::json::type_error::create(302, "type must be object, but is " + std::string(data.type_name()),
                                                 &data);
    if (!data.contains("path") || data.at("path").is_null())
        return makeErrorResponse("Path not found in data.", 0);
    const std::string path = data.at("path").get<std::string>();
    const auto key = generateKeyfileKey();
    return nlohmann::json{{"success", writeKeyfile(key.get(), path)}};
}

nlohmann::json GeneratorProcessor::processOtherCommand(const std::string& action, const nlohmann::json& data) {
    if (!data.is_object())
        throw nlohmann::json::type_error::create(302, "type must be object, but is " + std::string(data.type_name()),
                                                 &data);
    // Every vault action names its team; without one there is no vault to use.
    const std::string teamId = data.at("team_id").get<std::string>();
    const std::shared_ptr<Vault> vault = EntityServices::getPrimaryVault(teamId);
    if (!vault || !vault->isOpen()) {
        const nlohmann::json reply = processGetRecipeWithoutVault(action, data);
        if (reply.is_object() && !reply.empty())
            return reply;
        return makeErrorResponse("Team primary vault not exists or not opened", 0);
    }

    if (action == "get_history") {
        nlohmann::json history = nlohmann::json::array();
        if (auto* generator = vault->passwordGenerator()) {
            for (const auto& entry : generator->getAllPasswordHistory())
                history.push_back(entry->toJson());
        }
        return nlohmann::json{{"history", history}, {"success", true}};
    }
    if (action == "delete_history") {
        auto* generator = vault->passwordGenerator();
        const bool deleted = generator && generator->deleteAllPasswordsFromHistory();
        if (deleted)
            recordHistoryChange(vault, "generator_history_deleted", data, teamId);
        return nlohmann::json{{"success", deleted}};
    }
    if (action == "add_history") {
        const auto isText = [&](const char* key) { return data.contains(key) && data[key].is_string(); };
        if (!isText("value") || !isText("domain") || !isText("uuid") || !data.contains("updated_at") ||
            !data["updated_at"].is_number())
            return makeErrorResponse("History attributes are inappropriate.", 0);
        const double stamp = data["updated_at"].get<double>();
        if (!(stamp >= 0) || stamp >= static_cast<double>(std::numeric_limits<std::int64_t>::max()))
            return makeErrorResponse("History attributes are inappropriate.", 0);
        const auto& value = data["value"].get_ref<const std::string&>();
        auto entry = std::make_unique<PasswordHistory>(
            SecureMemory::makeSecureString(value.data(), value.size()), static_cast<std::int64_t>(std::trunc(stamp)),
            data["domain"].get<std::string>(), data["uuid"].get<std::string>(), 0);
        auto* generator = vault->passwordGenerator();
        const bool added = generator && generator->addPasswordHistory(entry);
        if (added)
            recordHistoryChange(vault, "generator_history_added", data, teamId);
        return nlohmann::json{{"success", added}};
    }
    if (action == "get_recipe")
        return getRecipe(vault, textOr(data, "domain_url", ""), textOr(data, "domain_rule_string", ""));
    if (action == "update_recipe")
        return processUpdateRecipe(vault, data);
    if (action == "update_recipe_properties")
        return processUpdateRecipeProperties(vault, data);
    return makeErrorResponse("UNKNOWN COMMAND ACTION FOR PROCESS PW GENERATE OTHER COMMAND", 0);
}

nlohmann::json GeneratorProcessor::processGetRecipeWithoutVault(const std::string& action, const nlohmann::json& data) {
    if (action != "get_recipe")
        return nlohmann::json();
    return getRecipe(nullptr, textOr(data, "domain_url", ""), textOr(data, "domain_rule_string", ""));
}

nlohmann::json GeneratorProcessor::storedRecipe(const std::shared_ptr<Vault>& vault) {
    nlohmann::json stored;
    if (auto* settings = vault->vaultSettings()) {
        const auto text = settings->getStringForKey(kRecipeKey, kRecipeVault);
        if (text && !text->empty())
            stored = nlohmann::json::parse(text->c_str());
    }
    if (isEmptyJson(stored))
        stored = getDefaultRecipes();
    return stored;
}

nlohmann::json GeneratorProcessor::getRecipe(const std::shared_ptr<Vault>& vault, const std::string& domain,
                                             const std::string& rule) {
    nlohmann::json recipe;
    if (!vault) {
        recipe = rule.empty() ? getDefaultRecipes() : applyRuleToRecipe(nlohmann::json(), rule, domain, true);
    } else {
        const nlohmann::json stored = storedRecipe(vault);
        const nlohmann::json policy = getDefaultRecipe(domain);
        if (!isEmptyJson(policy)) {
            RecipeChoices choices;
            choices.length = stored.at("length").get<std::int32_t>();
            choices.nwords = stored.value("nwords", 6);
            choices.separators = stored.value("separators", std::string("-"));
            choices.diceware = stored.value("diceware", false);
            recipe = getRecipeForDomainFromPolicy(policy, domain, choices);
        } else if (!rule.empty()) {
            recipe = applyRuleToRecipe(stored, rule, domain, true);
        } else {
            recipe = stored;
        }
    }
    return nlohmann::json{{"success", true}, {"recipe", recipe}};
}

nlohmann::json GeneratorProcessor::processUpdateRecipe(const std::shared_ptr<Vault>& vault,
                                                       const nlohmann::json& data) {
    if (!data.contains("recipe") || !data["recipe"].is_object())
        return makeErrorResponse("Recipe Options are missing or inappropriate", 0);
    return storeRecipe(vault, data["recipe"]);
}

nlohmann::json GeneratorProcessor::processUpdateRecipeProperties(const std::shared_ptr<Vault>& vault,
                                                                 const nlohmann::json& data) {
    nlohmann::json stored = storedRecipe(vault);
    stored["length"] = data.contains("length") ? data["length"].get<std::int32_t>() : 32;
    stored["nwords"] = data.contains("nwords") ? data["nwords"].get<std::int32_t>() : 6;
    stored["separators"] = data.contains("separators") ? data["separators"].get<std::string>() : std::string("-");
    stored["diceware"] = data.contains("diceware") ? data["diceware"].get<bool>() : false;
    return storeRecipe(vault, stored);
}

nlohmann::json GeneratorProcessor::storeRecipe(const std::shared_ptr<Vault>& vault, const nlohmann::json& recipe) {
    const std::string compact = recipe.dump();
    auto text = SecureMemory::makeSecureString(compact.data(), compact.size());
    auto* settings = vault->vaultSettings();
    const bool stored = settings && settings->setStringForKey(kRecipeKey, text, kRecipeVault);
    return nlohmann::json{{"success", stored}};
}

void GeneratorProcessor::recordHistoryChange(const std::shared_ptr<Vault>& vault, const std::string& name,
                                             const nlohmann::json& data, const std::string& teamId) {
    vault->setLastModifiedTime(currentTimeSeconds());
    nlohmann::json shown = data;
    shown.erase("value"); // the password never reaches a notification
    NotificationManager::instance().notify(name, "generator", shown.dump(), vault->getUuid(), teamId);
    markVaultChanged(vault);
}

void GeneratorProcessor::markVaultChanged(const std::shared_ptr<Vault>& vault) {
    vault->setDirty(kHistoryDirtyMask, true);
    EntityServices::scheduleSync(vault->getUuid(), vault->getTeamId(), kHistorySyncDelaySeconds);
}

nlohmann::json GeneratorProcessor::estimatePasswordStrength(const secure_string* password, const nlohmann::json& data) {
    if (!password)
        return makeErrorResponse("Invalid password data", 0);
    std::vector<std::string> words;
    if (data.is_object() && data.contains("userdict") && data["userdict"].is_array()) {
        for (const auto& word : data["userdict"])
            words.push_back(word.get<std::string>());
    }
    const bool isVaultPassword = data.is_object() && data.contains("isVaultPassword")
                                     ? data["isVaultPassword"].get<bool>()
                                     : false;
    const std::string teamId = textOr(data, "team_id", "");
    const auto result = PasswordStrength::evaluate(password, words, teamId, isVaultPassword);
    if (!result)
        return makeErrorResponse("Failed to calculate strength", 0);
    return nlohmann::json{{"strength", PasswordStrength::resultToJson(*result)}, {"success", true}};
}

nlohmann::json GeneratorProcessor::processVerifyPasswordForRules(const secure_string* password,
                                                                 const nlohmann::json& data) {
    if (!password)
        return makeErrorResponse("Invalid password data", 0);
    const std::string rule = textOr(data, "password_rule_string", "");
    nlohmann::json reply = estimatePasswordStrength(password, data);
    if (reply.value("success", false)) {
        reply["valid_for_rules"] =
            rule.empty() || isCompliantWithRuleString(std::string_view(password->data(), password->size()), rule);
    }
    return reply;
}

nlohmann::json GeneratorProcessor::processPasswordStrength(const secure_string* password, const nlohmann::json& data) {
    if (!password)
        return makeErrorResponse("Invalid password data", 0);
    const std::string domain = textOr(data, "domain", "");
    const nlohmann::json rule = nlohmann::json::parse(textOr(data, "domain_rule", "{}"));
    nlohmann::json reply = estimatePasswordStrength(password, data);
    if (reply.value("success", false) && !isEmptyJson(rule)) {
        if (!isCompliantWithDomainRule(std::string_view(password->data(), password->size()), rule, domain))
            reply["strength"]["non_compliant"] = true;
    }
    return reply;
}

} // namespace Ovelin
