#include "hub/PinPolicy.h"

#include <utf8cpp/utf8.h>

#include <cctype>
#include <clocale>
#include <cwctype>
#include <locale.h>
#include <mutex>

namespace Ovelin {

namespace {

std::mutex& checkMutex() {
    static std::mutex m;
    return m;
}

PinPolicy::WeakPinCheck& weakPinCheck() {
    static PinPolicy::WeakPinCheck check;
    return check;
}

bool flag(const nlohmann::json& policy, const char* key) {
    if (!policy.is_object())
        return false;
    const auto it = policy.find(key);
    return it != policy.end() && it->is_boolean() && it->get<bool>();
}

struct CharacterKinds {
    bool digit = false;
    bool upper = false;
    bool lower = false;
    bool symbol = false;
};

// The Unicode character classes of the C library, independent of the
// process's own locale.
locale_t unicodeLocale() {
    static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

// Letters, symbols and punctuation are judged by their Unicode categories, so
// a PIN typed on any keyboard layout is classified alike; digits are ASCII only.
CharacterKinds classify(const secure_string& pin) {
    CharacterKinds kinds;
    const locale_t locale = unicodeLocale();
    auto it = pin.begin();
    while (it != pin.end()) {
        std::uint32_t code = 0;
        try {
            code = utf8::next(it, pin.end());
        } catch (const utf8::exception&) {
            ++it; // a byte that is not UTF-8 belongs to no class
            continue;
        }
        if (code < 0x80) {
            const int c = static_cast<int>(code);
            kinds.digit = kinds.digit || std::isdigit(c);
            kinds.upper = kinds.upper || std::isupper(c);
            kinds.lower = kinds.lower || std::islower(c);
            kinds.symbol = kinds.symbol || std::ispunct(c);
            continue;
        }
        if (locale == static_cast<locale_t>(nullptr))
            continue;
        const auto wide = static_cast<wint_t>(code);
        if (iswupper_l(wide, locale))
            kinds.upper = true;
        else if (iswlower_l(wide, locale))
            kinds.lower = true;
        else if (iswpunct_l(wide, locale) && !iswalnum_l(wide, locale))
            kinds.symbol = true;
    }
    return kinds;
}

} // namespace

void PinPolicy::setWeakPinCheck(WeakPinCheck check) {
    std::lock_guard lock(checkMutex());
    weakPinCheck() = std::move(check);
}

nlohmann::json PinPolicy::check(const secure_string& pin, const nlohmann::json& policy) {
    const CharacterKinds kinds = classify(pin);
    nlohmann::json violations = nlohmann::json::object();
    if (flag(policy, "require_digits") && !kinds.digit)
        violations["require_digits"] = true;
    if (flag(policy, "require_uppercase") && !kinds.upper)
        violations["require_uppercase"] = true;
    if (flag(policy, "require_lowercase") && !kinds.lower)
        violations["require_lowercase"] = true;
    if (flag(policy, "require_symbols") && !kinds.symbol)
        violations["require_symbols"] = true;
    if (flag(policy, "patterns_disallowed")) {
        WeakPinCheck isWeak;
        {
            std::lock_guard lock(checkMutex());
            isWeak = weakPinCheck();
        }
        if (isWeak && isWeak(pin))
            violations["patterns_disallowed"] = true;
    }
    if (violations.empty())
        return {{"success", true}};
    return {{"success", false}, {"pin_requirements", violations}, {"error_code", kViolationCode}};
}

} // namespace Ovelin
