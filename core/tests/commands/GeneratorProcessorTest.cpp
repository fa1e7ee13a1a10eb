#include "EntityTestSupport.h"

#include "commands/entities/GeneratorProcessor.h"
#include "commands/entities/PasswordRule.h"

#include <algorithm>
#include <cctype>
#include <set>

using namespace Ovelin;
using EntityTest::EntityFixture;

namespace {

class GeneratorTest : public EntityFixture {};

std::string generatedPassword(const nlohmann::json& reply) {
    EXPECT_EQ(reply.value("success", false), true) << reply.dump();
    return reply["generated"]["password"].get<std::string>();
}

TEST_F(GeneratorTest, TheDicewareMemberChoosesBetweenWordsAndCharacters) {
    const struct {
        const char* name;
        nlohmann::json diceware; // null: member absent
        bool words;
    } cases[] = {
        {"absent", nullptr, true},    {"true", true, true},    {"one", 1, true},   {"text", "no", true},
        {"object", {{"a", 1}}, true}, {"false", false, false}, {"zero", 0, false},
    };
    for (const auto& c : cases) {
        nlohmann::json options{{"length", 24}, {"nwords", 4}};
        if (!c.diceware.is_null())
            options["diceware"] = c.diceware;
        const auto reply = run("generator", "generate", {{"options", options}});
        ASSERT_TRUE(reply.value("success", false)) << c.name << reply.dump();
        const auto& generated = reply["generated"];
        EXPECT_EQ(generated.contains("listname"), c.words) << c.name;
        EXPECT_TRUE(generated["strength"].is_object()) << c.name;
        if (c.words) {
            EXPECT_EQ(generated["nwords"], 4) << c.name;
        } else {
            EXPECT_EQ(generated["length"], 24) << c.name;
            EXPECT_EQ(generated["password"].get<std::string>().size(), 24u) << c.name;
        }
    }
}

TEST_F(GeneratorTest, RefusedOptionsGetTheirErrorReplies) {
    const nlohmann::json noOptions = {
        {"success", false}, {"error", "Data does not contain Recipe Options object."}, {"error_code", 0}};
    EXPECT_EQ(run("generator", "generate", {{"options", 5}}), noOptions);
    EXPECT_EQ(run("generator", "generate", nlohmann::json::object()), noOptions);

    const nlohmann::json failed = {{"success", false},
                                   {"error", "Error while generating password with the options."},
                                   {"error_code", 0}};
    EXPECT_EQ(run("generator", "generate", {{"options", {{"diceware", false}, {"length", 0}}}}), failed);
    EXPECT_EQ(run("generator", "generate", {{"options", {{"diceware", false}, {"length", 100000}}}}), failed);
    EXPECT_EQ(run("generator", "generate", {{"options", {{"nwords", 40}}}}), failed);
    // A raised max_words does not open the door to passphrases of any size.
    EXPECT_EQ(
        run("generator", "generate", {{"options", {{"nwords", 2000000000}, {"max_words", 2147483647}}}}),
        failed);
    const auto digits =
        run("generator", "generate", {{"options", {{"nwords", 3}, {"diceware_random_digits", 2000000000}}}});
    ASSERT_TRUE(digits.value("success", false)) << digits.dump();
    EXPECT_EQ(digits["generated"]["ndigits"], 100);
    // Every character excluded leaves nothing to draw from.
    EXPECT_EQ(run("generator", "generate",
                  {{"options",
                    {{"diceware", false},
                     {"uppercases", false},
                     {"r_digits", false},
                     {"symbols", false},
                     {"isExcludeChar", true},
                     {"excludeChars", "abcdefghijklmnopqrstuvwxyz"}}}}),
              failed);
}

TEST_F(GeneratorTest, RandomPasswordsHonourClassesCountsAndExclusions) {
    using namespace PasswordCharacters;
    const auto count = [](const std::string& s, const char* set) {
        return std::count_if(s.begin(), s.end(),
                             [&](char c) { return std::string(set).find(c) != std::string::npos; });
    };
    std::set<std::string> seen;
    for (int round = 0; round < 20; ++round) {
        const std::string pw = generatedPassword(run("generator", "generate",
                                                     {{"options",
                                                       {{"diceware", false},
                                                        {"length", 16},
                                                        {"nuppercases", 3},
                                                        {"ndigits", 4},
                                                        {"nsymbols", 2},
                                                        {"noambiguity", true},
                                                        {"isExcludeChar", true},
                                                        {"excludeChars", "xyz"}}}}));
        ASSERT_EQ(pw.size(), 16u);
        EXPECT_GE(count(pw, kUpper), 3);
        EXPECT_GE(count(pw, kDigits), 4);
        EXPECT_GE(count(pw, kSymbols), 2);
        EXPECT_EQ(pw.find_first_of(std::string(kAmbiguous) + "xyz"), std::string::npos) << pw;
        seen.insert(pw);
    }
    EXPECT_EQ(seen.size(), 20u);

    const std::string lower = generatedPassword(run("generator", "generate",
                                                    {{"options",
                                                      {{"diceware", false},
                                                       {"length", 30},
                                                       {"uppercases", false},
                                                       {"r_digits", false},
                                                       {"symbols", false}}}}));
    EXPECT_EQ(count(lower, kLower), 30);
}

TEST_F(GeneratorTest, PassphrasesJoinTheAskedNumberOfWordsWithTheSeparators) {
    const auto reply =
        run("generator", "generate",
            {{"options", {{"nwords", 5}, {"separators", "+"}, {"uppercase", true}, {"d_digits", true}}}});
    const std::string pw = generatedPassword(reply);
    EXPECT_EQ(std::count(pw.begin(), pw.end(), '+'), 4) << pw;
    EXPECT_EQ(reply["generated"]["nuppercases"], 5);
    EXPECT_EQ(reply["generated"]["ndigits"], 1);
    EXPECT_TRUE(std::any_of(pw.begin(), pw.end(),
                            [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }));
    for (const char* key : {"listname", "min_words", "max_words", "strength"})
        EXPECT_TRUE(reply["generated"].contains(key)) << key;
}

TEST_F(GeneratorTest, StrengthEstimatesTravelWithTheSecretOnly) {
    const nlohmann::json invalid = {
        {"success", false}, {"error", "Invalid password data"}, {"error_code", 0}};
    EXPECT_EQ(runSecret("estimate", nlohmann::json::object(), nullptr), invalid);
    EXPECT_EQ(runSecret("verify_password_for_rules", nlohmann::json::object(), nullptr), invalid);

    const auto weak = runSecret("estimate", nlohmann::json::object(), "password");
    ASSERT_TRUE(weak.value("success", false)) << weak.dump();
    for (const char* key : {"score", "type", "cracktime", "cracktimedisplay", "warning", "suggestions"})
        EXPECT_TRUE(weak["strength"].contains(key)) << key;
    EXPECT_LE(weak["strength"]["score"].get<int>(), 1);
    EXPECT_FALSE(weak["strength"]["warning"].get<std::string>().empty());

    const auto strong = runSecret("estimate", nlohmann::json::object(), "q7#Vr!2mLp@9zX$w4Kd&");
    EXPECT_EQ(strong["strength"]["score"], 4);
    EXPECT_EQ(strong.dump().find("q7#Vr"), std::string::npos);

    // The user's own words make a password that uses them weaker; a text in
    // place of the list is ignored.
    const char* personal = "ovelinaccount1984";
    const auto plain = runSecret("estimate", nlohmann::json::object(), personal);
    const auto withWords = runSecret("estimate", {{"userdict", {"ovelinaccount"}}}, personal);
    const auto textList = runSecret("estimate", {{"userdict", "ovelinaccount"}}, personal);
    EXPECT_LT(withWords["strength"]["cracktime"].get<double>(), plain["strength"]["cracktime"].get<double>());
    EXPECT_EQ(textList["strength"], plain["strength"]);

    const auto badType = runSecret("estimate", {{"isVaultPassword", "yes"}}, "password");
    EXPECT_EQ(badType["error_code"], -990);
}

TEST_F(GeneratorTest, RuleChecksAddTheirVerdictToTheEstimate) {
    const auto noRule = runSecret("verify_password_for_rules", nlohmann::json::object(), "abc");
    EXPECT_EQ(noRule["valid_for_rules"], true);
    EXPECT_TRUE(noRule["strength"].is_object());

    const struct {
        const char* password;
        const char* rule;
        bool valid;
    } cases[] = {
        {"Abcdef12", "minlength: 8; required: upper; required: digit", true},
        {"abcdef12", "minlength: 8; required: upper; required: digit", false},
        {"Abc1", "minlength: 8", false},
        {"Abcdefgh12", "maxlength: 8", false},
        {"aab-c", "allowed: lower; required: [-]", true},
        {"aab_c", "allowed: lower; required: [-]", false},
        {"aaab", "max-consecutive: 2", false},
        {"aabab", "max-consecutive: 2", true},
    };
    for (const auto& c : cases) {
        const auto reply =
            runSecret("verify_password_for_rules", {{"password_rule_string", c.rule}}, c.password);
        EXPECT_EQ(reply["valid_for_rules"], c.valid) << c.password << " / " << c.rule;
    }

    auto secret = SecureMemory::makeSecureString("abcdef");
    const auto noDomainRule =
        GeneratorProcessor::processPasswordStrength(secret.get(), {{"domain_rule", "{}"}});
    EXPECT_FALSE(noDomainRule["strength"].contains("non_compliant"));
    const auto broken = GeneratorProcessor::processPasswordStrength(
        secret.get(), {{"domain", "example.com"}, {"domain_rule", R"({"rule":"minlength: 10"})"}});
    EXPECT_EQ(broken["strength"]["non_compliant"], true);
    const auto kept = GeneratorProcessor::processPasswordStrength(
        secret.get(), {{"domain", "example.com"}, {"domain_rule", R"({"rule":"minlength: 4"})"}});
    EXPECT_FALSE(kept["strength"].contains("non_compliant"));
    EXPECT_THROW(GeneratorProcessor::processPasswordStrength(secret.get(), {{"domain_rule", "{oops"}}),
                 nlohmann::json::parse_error);
}

TEST_F(GeneratorTest, RecipeWithoutAnOpenVaultIsTheBuiltInOrRuleAdjustedOne) {
    const auto builtIn = run("generator", "get_recipe", {{"team_id", "local"}});
    ASSERT_TRUE(builtIn.value("success", false)) << builtIn.dump();
    EXPECT_TRUE(builtIn["recipe"].contains("diceware_recipe"));

    const auto adjusted =
        run("generator", "get_recipe",
            {{"team_id", "local"}, {"domain_rule_string", "minlength: 40; allowed: lower, digit"}});
    EXPECT_EQ(adjusted["recipe"]["length"], 40);
    EXPECT_EQ(adjusted["recipe"]["symbols"], false);
    EXPECT_EQ(adjusted["recipe"]["uppercases"], false);

    const nlohmann::json noVault = {
        {"success", false}, {"error", "Team primary vault not exists or not opened"}, {"error_code", 0}};
    for (const char* action :
         {"get_history", "delete_history", "add_history", "update_recipe", "no_such_action"})
        EXPECT_EQ(run("generator", action, {{"team_id", "local"}}), noVault) << action;
}

TEST_F(GeneratorTest, HistoryEntriesAreAddedListedAndDeletedWithNotifications) {
    auto vault = createVault("primary");
    ASSERT_TRUE(vault->isOpen());

    EXPECT_EQ(
        run("generator", "add_history",
            {{"team_id", "local"},
             {"value", "x"},
             {"updated_at", "1700000000"},
             {"domain", "a.com"},
             {"uuid", "h0"}}),
        nlohmann::json(
            {{"success", false}, {"error", "History attributes are inappropriate."}, {"error_code", 0}}));
    EXPECT_TRUE(recorder.named("generator_history_added").empty());

    const nlohmann::json entry = {{"team_id", "local"},
                                  {"value", "S3cret-Gen"},
                                  {"updated_at", 1700000000.75},
                                  {"domain", "a.com"},
                                  {"uuid", "5f0c7a52-9f1e-4c6e-8d2a-3b4c5d6e7f80"}};
    EXPECT_EQ(run("generator", "add_history", entry), nlohmann::json({{"success", true}}));

    const auto added = recorder.named("generator_history_added");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].type, "generator");
    EXPECT_EQ(added[0].vaultUuid, "primary");
    EXPECT_EQ(added[0].teamId, "local");
    EXPECT_EQ(added[0].data.find("S3cret-Gen"), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(added[0].data)["uuid"], entry["uuid"]);
    EXPECT_NE(vault->getDirtyMask() & GeneratorProcessor::kHistoryDirtyMask, 0u);
    ASSERT_FALSE(log.syncs.empty());
    EXPECT_EQ(log.syncs.back(), std::make_tuple(std::string("primary"), std::string("local"), 2));

    const auto history = run("generator", "get_history", {{"team_id", "local"}});
    ASSERT_TRUE(history.value("success", false)) << history.dump();
    ASSERT_EQ(history["history"].size(), 1u);
    EXPECT_EQ(history["history"][0]["uuid"], entry["uuid"]);
    EXPECT_EQ(history["history"][0]["domain"], "a.com");
    EXPECT_EQ(history["history"][0]["updated_at"], 1700000000u);
    EXPECT_TRUE(history["history"][0].contains("value"));

    EXPECT_EQ(run("generator", "delete_history", {{"team_id", "local"}}),
              nlohmann::json({{"success", true}}));
    EXPECT_EQ(recorder.named("generator_history_deleted").size(), 1u);
    EXPECT_TRUE(run("generator", "get_history", {{"team_id", "local"}})["history"].empty());

    EXPECT_EQ(run("generator", "no_such_action", {{"team_id", "local"}}),
              nlohmann::json({{"success", false},
                              {"error", "UNKNOWN COMMAND ACTION FOR PROCESS PW GENERATE OTHER COMMAND"},
                              {"error_code", 0}}));
    EXPECT_EQ(run("generator", "get_history", nlohmann::json::object())["error_code"], -990);
}

TEST_F(GeneratorTest, RecipeIsStoredInThePrimaryVaultAndReadBack) {
    auto vault = createVault("primary");

    EXPECT_EQ(run("generator", "update_recipe", {{"team_id", "local"}, {"recipe", "long"}}),
              nlohmann::json({{"success", false},
                              {"error", "Recipe Options are missing or inappropriate"},
                              {"error_code", 0}}));

    EXPECT_EQ(run("generator", "update_recipe_properties", {{"team_id", "local"}}),
              nlohmann::json({{"success", true}}));
    auto recipe = run("generator", "get_recipe", {{"team_id", "local"}})["recipe"];
    EXPECT_EQ(recipe["length"], 32);
    EXPECT_EQ(recipe["nwords"], 6);
    EXPECT_EQ(recipe["separators"], "-");
    EXPECT_EQ(recipe["diceware"], false);
    EXPECT_TRUE(recipe.contains("diceware_recipe")); // other members stay

    EXPECT_EQ(
        run("generator", "update_recipe_properties",
            {{"team_id", "local"}, {"length", 12}, {"nwords", 9}, {"separators", "."}, {"diceware", true}}),
        nlohmann::json({{"success", true}}));
    recipe = run("generator", "get_recipe", {{"team_id", "local"}})["recipe"];
    EXPECT_EQ(recipe["length"], 12);
    EXPECT_EQ(recipe["nwords"], 9);
    EXPECT_EQ(recipe["diceware"], true);

    EXPECT_EQ(run("generator", "update_recipe",
                  {{"team_id", "local"}, {"recipe", {{"length", 44}, {"symbols", false}}}}),
              nlohmann::json({{"success", true}}));
    EXPECT_EQ(run("generator", "get_recipe", {{"team_id", "local"}})["recipe"],
              nlohmann::json({{"length", 44}, {"symbols", false}}));
    // A rule narrows the stored recipe for one answer without changing it.
    EXPECT_EQ(run("generator", "get_recipe",
                  {{"team_id", "local"}, {"domain_rule_string", "maxlength: 16"}})["recipe"]["length"],
              16);
    EXPECT_EQ(run("generator", "get_recipe", {{"team_id", "local"}})["recipe"]["length"], 44);
    // A mistyped property is the dispatcher's type error and stores nothing.
    EXPECT_EQ(run("generator", "update_recipe_properties",
                  {{"team_id", "local"}, {"length", "long"}})["error_code"],
              -990);
    EXPECT_EQ(run("generator", "get_recipe", {{"team_id", "local"}})["recipe"]["length"], 44);
}

} // namespace
