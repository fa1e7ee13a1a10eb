#include "commands/entities/PasswordStrength.h"

#include <zxcvbn.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

namespace Ovelin {

namespace {

std::string digits(std::initializer_list<int> values) {
    std::string text;
    for (int value : values)
        text += static_cast<char>('0' + value);
    return text;
}

std::vector<std::string> sorted(const std::set<std::string>& values) {
    return {values.begin(), values.end()};
}

// Four-digit PINs people pick: pairs (aabb), alternations (abab), recent years
// and a list of well-known choices.
const std::vector<std::string>& commonPins4() {
    static const std::vector<std::string> pins = [] {
        std::set<std::string> set;
        for (int a = 0; a < 10; ++a)
            for (int b = 0; b < 10; ++b) {
                set.insert(digits({a, a, b, b}));
                set.insert(digits({a, b, a, b}));
            }
        for (int year = 1956; year <= 2015; ++year)
            set.insert(std::to_string(year));
        for (const char* pin : {"0102", "0103", "0110", "0111", "0123", "0683", "1004", "1101", "1102", "1103",
                                "1110", "1112", "1123", "1201", "1202", "1203", "1210", "1211", "1234", "1425",
                                "1590", "2229", "2311", "2580", "3210", "3876", "4321", "4567", "5155", "5683",
                                "5987", "6351", "6869", "7465", "7667", "8246", "8520", "9713"})
            set.insert(pin);
        return sorted(set);
    }();
    return pins;
}

// Six-digit ones: abcabc, abccba, ababax and a list of well-known choices.
const std::vector<std::string>& commonPins6() {
    static const std::vector<std::string> pins = [] {
        std::set<std::string> set;
        for (int a = 0; a < 10; ++a)
            for (int b = 0; b < 10; ++b)
                for (int c = 0; c < 10; ++c) {
                    set.insert(digits({a, b, c, a, b, c}));
                    set.insert(digits({a, b, c, c, b, a}));
                    set.insert(digits({a, b, a, b, a, c}));
                }
        for (const char* pin : {"012345", "030379", "098765", "101471", "112233", "123456", "123654", "147258",
                                "159753", "234567", "321654", "345678", "456789", "520131", "543210", "654321",
                                "765432", "789456", "876543", "987654"})
            set.insert(pin);
        return sorted(set);
    }();
    return pins;
}

bool allDigits(const std::string& pin) {
    return std::all_of(pin.begin(), pin.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

int classOf(unsigned char c) {
    if (c >= '0' && c <= '9')
        return 0;
    if (c >= 'a' && c <= 'z')
        return 1;
    if (c >= 'A' && c <= 'Z')
        return 2;
    return -1;
}

// Two equal characters in a row, or a group of two or more characters
// repeated right after itself.
bool hasRepeat(const std::string& text) {
    const std::size_t n = text.size();
    for (std::size_t i = 0; i + 1 < n; ++i)
        if (text[i] == text[i + 1])
            return true;
    for (std::size_t length = 2; 2 * length <= n; ++length)
        for (std::size_t i = 0; i + 2 * length <= n; ++i)
            if (text.compare(i, length, text, i + length, length) == 0)
                return true;
    return false;
}

// Three or more digits or letters of one case rising or falling by a constant
// step of 1 to 5.
bool hasSequence(const std::string& text) {
    const std::size_t n = text.size();
    for (std::size_t i = 0; i + 2 < n; ++i) {
        const auto a = static_cast<unsigned char>(text[i]);
        const auto b = static_cast<unsigned char>(text[i + 1]);
        const auto c = static_cast<unsigned char>(text[i + 2]);
        const int kind = classOf(a);
        if (kind < 0 || classOf(b) != kind || classOf(c) != kind)
            continue;
        const int step = static_cast<int>(b) - static_cast<int>(a);
        if (step != 0 && std::abs(step) <= 5 && static_cast<int>(c) - static_cast<int>(b) == step)
            return true;
    }
    return false;
}

} // namespace

PasswordStrength::PinEstimate PasswordStrength::estimatePin(const secure_string& pin) {
    PinEstimate estimate;
    const std::string text(pin.c_str());
    estimate.patternFound = hasRepeat(text) || hasSequence(text);
    const char* noWords[] = {nullptr};
    estimate.entropy = ZxcvbnMatch(pin.c_str(), noWords, nullptr);
    return estimate;
}

bool PasswordStrength::isWeakPin(const std::string& pin) {
    if (allDigits(pin)) {
        if (pin.size() == 4 && std::binary_search(commonPins4().begin(), commonPins4().end(), pin))
            return true;
        if (pin.size() == 6 && std::binary_search(commonPins6().begin(), commonPins6().end(), pin))
            return true;
    }
    const PinEstimate estimate = estimatePin(secure_string(pin.c_str()));
    if (estimate.entropy >= 35.0)
        return false;
    return estimate.patternFound;
}

} // namespace Ovelin
