#include "hub/PinPolicy.h"

#include <gtest/gtest.h>

namespace {

using namespace Ovelin;
using json = nlohmann::json;

class PinPolicyTest : public ::testing::Test {
protected:
    void TearDown() override { PinPolicy::setWeakPinCheck(nullptr); }

    static json unmet(const json& requirements) {
        return {{"success", false}, {"pin_requirements", requirements}, {"error_code", -1877}};
    }
};

TEST_F(PinPolicyTest, EachRequirementThePolicySetsMustBeMet) {
    const json ok = {{"success", true}};
    const json all = {{"require_uppercase", true},
                      {"require_lowercase", true},
                      {"require_digits", true},
                      {"require_symbols", true}};
    const struct {
        json policy;
        const char* pin;
        json expected;
    } cases[] = {
        {json::object(), "1234", ok},
        {json(), "1234", ok},
        {{{"require_digits", true}}, "abcd", unmet({{"require_digits", true}})},
        {{{"require_digits", true}}, "ab1d", ok},
        // Full-width digits are not the digits a PIN pad sends.
        {{{"require_digits", true}}, "\xEF\xBC\x91\xEF\xBC\x92", unmet({{"require_digits", true}})},
        {{{"require_uppercase", true}}, "abc1", unmet({{"require_uppercase", true}})},
        {{{"require_uppercase", true}},
         "\xC3\x84"
         "bc1",
         ok}, // Ä
        {{{"require_lowercase", true}}, "ABC1", unmet({{"require_lowercase", true}})},
        {{{"require_lowercase", true}},
         "AB\xC3\xA9"
         "1",
         ok}, // é
        {{{"require_symbols", true}}, "abc1", unmet({{"require_symbols", true}})},
        {{{"require_symbols", true}}, "ab#1", ok},
        {{{"require_symbols", true}},
         "ab\xE2\x82\xAC"
         "1",
         ok}, // €
        {all, "1234",
         unmet({{"require_uppercase", true}, {"require_lowercase", true}, {"require_symbols", true}})},
        {all, "aB3!", ok},
        // Flags of another type set no requirement.
        {{{"require_digits", "true"}, {"require_symbols", 1}}, "abcd", ok},
        // Bytes that are not UTF-8 meet no requirement and do not stop the check.
        {{{"require_uppercase", true}},
         "\xFF\xFE"
         "A",
         ok},
        {{{"require_uppercase", true}}, "\xFF\xFE", unmet({{"require_uppercase", true}})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PinPolicy::check(secure_string(c.pin), c.policy), c.expected)
            << c.policy.dump() << " " << c.pin;
}

TEST_F(PinPolicyTest, PatternRuleAsksTheWeakPinCheck) {
    const json policy = {{"patterns_disallowed", true}, {"require_digits", true}};
    // Without a check installed nothing can be judged a pattern.
    EXPECT_EQ(PinPolicy::check(secure_string("1111"), policy), (json{{"success", true}}));

    std::string asked;
    PinPolicy::setWeakPinCheck([&](const secure_string& pin) {
        asked.assign(pin.data(), pin.size());
        return pin == "1111";
    });
    EXPECT_EQ(PinPolicy::check(secure_string("1111"), policy), unmet({{"patterns_disallowed", true}}));
    EXPECT_EQ(asked, "1111");
    EXPECT_EQ(PinPolicy::check(secure_string("9051"), policy), (json{{"success", true}}));
    EXPECT_EQ(PinPolicy::check(secure_string("abcd"), {{"require_digits", true}}),
              unmet({{"require_digits", true}}));
    asked.clear();
    PinPolicy::check(secure_string("1111"), {{"require_digits", true}});
    EXPECT_EQ(asked, "") << "the check runs only when the policy disallows patterns";
}

} // namespace
