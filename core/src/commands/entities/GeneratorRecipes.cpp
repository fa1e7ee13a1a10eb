#include "commands/entities/GeneratorRecipes.h"


namespace Ovelin {

nlohmann::json getDefaultRecipes() {
    return nlohmann::json{{"length", kDefaultRecipeLength},
                          {"noambiguity", false},
                          {"uppercases", true},
                          {"nuppercases", 1},
                          {"r_digits", true},
                          {"ndigits", 1},
                          {"symbols", true},
                          {"nsymbols", 1},
                          {"includeChars", ""},
                          {"isExcludeChar", false},
                          {"excludeChars", ""},
                          {"forceall", true},
                          {"diceware", false},
                          {"nwords", 6},
                          {"separators", "-"},
                          {"diceware_recipe",
                           {{"listname", ""},
                            {"nwords", 6},
                            {"separators", "-"},
                            {"uppercase", true},
                            {"d_digits", false},
                            {"min_words", 2},
                            {"max_words", 15}}}};
}

nlohmann::json getDefaultRecipe(const std::string&) {
    // Organisation recipes arrive with the client policy; none is known here.
    return nlohmann::json::object();
}

nlohmann::json getRecipeForDomainFromPolicy(const nlohmann::json& policy, const std::string&,
                                            const RecipeChoices& choices) {
    nlohmann::json recipe = getDefaultRecipes();
    const nlohmann::json source = policy.contains("recipe") && policy["recipe"].is_object() ? policy["recipe"] : policy;
    const bool binding = policy.contains("flag") && policy["flag"].is_boolean() && policy["flag"].get<bool>();
    for (auto it = source.begin(); it != source.end(); ++it) {
        if (it.key() != "flag")
            recipe[it.key()] = it.value();
    }
    if (!binding) {
        recipe["length"] = choices.length;
        recipe["nwords"] = choices.nwords;
        recipe["separators"] = choices.separators;
        recipe["diceware"] = choices.diceware;
    }
    return recipe;
}

} // namespace Ovelin
