#include "commands/entities/PasswordStrength.h"
#include "hub/PinPolicy.h"

#include <gtest/gtest.h>

namespace Ovelin {
namespace {

TEST(WeakPinTest, CommonPinsRepeatsAndSequencesAreWeak) {
    const std::vector<std::pair<const char*, bool>> cases = {
        // common four- and six-digit PINs
        {"1234", true}, {"2580", true}, {"1987", true}, {"0000", true}, {"5577", true},
        {"123456", true}, {"120120", true}, {"147741", true}, {"121214", true},
        // sequences with steps of 2 and 3, a repeat, letters
        {"1357", true}, {"13579", true}, {"8147", true}, {"11111", true}, {"abcd", true},
        // nothing to guess from
        {"9051", false}, {"384920", false}, {"", false},
        // long enough to be strong although it holds a sequence
        {"x7#Qm2!vL9@abc", false},
    };
    for (const auto& [pin, weak] : cases)
        EXPECT_EQ(PasswordStrength::isWeakPin(pin), weak) << pin;
}

TEST(WeakPinTest, APolicyWithoutPatternsRefusesWeakPins) {
    PinPolicy::setWeakPinCheck([](const secure_string& pin) { return PasswordStrength::isWeakPin(pin.c_str()); });
    const nlohmann::json policy = {{"patterns_disallowed", true}};
    EXPECT_EQ(PinPolicy::check(secure_string("1357"), policy)["pin_requirements"],
              nlohmann::json({{"patterns_disallowed", true}}));
    EXPECT_EQ(PinPolicy::check(secure_string("9051"), policy)["success"], true);
}

} // namespace
} // namespace Ovelin
