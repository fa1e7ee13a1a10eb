#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace Ovelin {

inline constexpr std::int32_t kDefaultRecipeLength = 20;

// The built-in recipe: the random-password members at the top level and the
// word-list settings in "diceware_recipe".
nlohmann::json getDefaultRecipes();

// The organisation's recipe in force for the domain, with "flag" telling
// whether it binds; an empty object when the organisation sets none.
nlohmann::json getDefaultRecipe(const std::string& domain);

struct RecipeChoices {
    std::int32_t length = 32;
    std::int32_t nwords = 6;
    std::string separators = "-";
    bool diceware = false;
};

// The organisation's recipe with the user's own choices where it leaves them
// open: a binding recipe keeps its values, a suggested one takes the user's.
nlohmann::json getRecipeForDomainFromPolicy(const nlohmann::json& policy, const std::string& domain,
                                            const RecipeChoices& choices);

} // namespace Ovelin
