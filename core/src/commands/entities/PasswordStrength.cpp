#include "commands/entities/PasswordStrength.h"

#include "commands/entities/EntityServices.h"

#include <zxcvbn.h>

#include <cmath>
#include <memory>

namespace Ovelin {

namespace {

struct MatchListDeleter {
    void operator()(ZxcMatch_t* info) const { ZxcvbnFreeInfo(info); }
};

std::int32_t scoreFromBits(double bits) {
    // Thresholds on log10 of the guesses: 10^3, 10^6, 10^8, 10^10.
    const double log10Guesses = bits * std::log10(2.0);
    if (log10Guesses < 3)
        return 0;
    if (log10Guesses < 6)
        return 1;
    if (log10Guesses < 8)
        return 2;
    if (log10Guesses < 10)
        return 3;
    return 4;
}

const char* scoreLabel(std::int32_t score) {
    static const char* const labels[] = {"very_weak", "weak", "medium", "strong", "very_strong"};
    return labels[score < 0 ? 0 : (score > 4 ? 4 : score)];
}

std::string displayTime(double seconds) {
    constexpr double minute = 60, hour = minute * 60, day = hour * 24, month = day * 31, year = month * 12,
                     century = year * 100;
    struct Unit {
        double length;
        const char* name;
    };
    static const Unit units[] = {{year, "year"}, {month, "month"}, {day, "day"}, {hour, "hour"}, {minute, "minute"}};
    if (!(seconds >= 1))
        return "less than a second";
    if (seconds >= century)
        return "centuries";
    for (const Unit& unit : units) {
        if (seconds >= unit.length) {
            const auto n = static_cast<long long>(std::llround(seconds / unit.length));
            return std::to_string(n) + " " + unit.name + (n == 1 ? "" : "s");
        }
    }
    const auto n = static_cast<long long>(std::llround(seconds));
    return std::to_string(n) + " second" + (n == 1 ? "" : "s");
}

// Feedback from the longest weak part of the password.
void addFeedback(const ZxcMatch_t* info, std::size_t passwordLength, PasswordStrength::Result& result) {
    const ZxcMatch_t* longest = nullptr;
    for (const ZxcMatch_t* m = info; m; m = m->Next) {
        const int type = static_cast<int>(m->Type) & ~static_cast<int>(MULTIPLE_MATCH);
        if (type == BRUTE_MATCH || type == NON_MATCH || type == LONG_PWD_MATCH)
            continue;
        if (!longest || m->Length > longest->Length)
            longest = m;
    }
    if (result.score >= 3)
        return;
    if (longest) {
        switch (static_cast<int>(longest->Type) & ~static_cast<int>(MULTIPLE_MATCH)) {
        case DICTIONARY_MATCH:
            result.warning = static_cast<std::size_t>(longest->Length) == passwordLength
                                 ? "This is similar to a commonly used password."
                                 : "A word by itself is easy to guess.";
            result.suggestions.push_back("Avoid common words and names.");
            break;
        case DICT_LEET_MATCH:
            result.warning = "Predictable substitutions like '@' instead of 'a' don't help very much.";
            break;
        case USER_MATCH:
        case USER_LEET_MATCH:
            result.warning = "Personal words such as names or e-mail parts are easy to guess.";
            result.suggestions.push_back("Avoid words related to you.");
            break;
        case REPEATS_MATCH:
            result.warning = "Repeats like \"aaa\" are easy to guess.";
            result.suggestions.push_back("Avoid repeated words and characters.");
            break;
        case SEQUENCE_MATCH:
            result.warning = "Sequences like abc or 6543 are easy to guess.";
            result.suggestions.push_back("Avoid sequences.");
            break;
        case SPATIAL_MATCH:
            result.warning = "Straight rows of keys are easy to guess.";
            result.suggestions.push_back("Use a longer keyboard pattern with more turns.");
            break;
        case DATE_MATCH:
        case YEAR_MATCH:
            result.warning = "Dates are often easy to guess.";
            result.suggestions.push_back("Avoid dates and years that are associated with you.");
            break;
        default:
            break;
        }
    }
    result.suggestions.push_back("Add another word or two. Uncommon words are better.");
}

} // namespace

std::optional<PasswordStrength::Result> PasswordStrength::evaluate(const secure_string* password,
                                                                   const std::vector<std::string>& userWords,
                                                                   const std::string& teamId, bool isVaultPassword) {
    (void)isVaultPassword; // a vault password is scored like any other
    if (!password)
        return std::nullopt;

    std::vector<std::string> words = userWords;
    if (!teamId.empty() && teamId != "local") {
        for (auto& word : EntityServices::policyWords(teamId))
            words.push_back(std::move(word));
    }
    std::vector<const char*> dictionary;
    dictionary.reserve(words.size() + 1);
    for (const std::string& word : words) {
        if (!word.empty())
            dictionary.push_back(word.c_str());
    }
    dictionary.push_back(nullptr);

    ZxcMatch_t* rawInfo = nullptr;
    const double bits = ZxcvbnMatch(password->c_str(), dictionary.data(), &rawInfo);
    std::unique_ptr<ZxcMatch_t, MatchListDeleter> info(rawInfo);

    Result result;
    result.entropyBits = password->empty() ? 0.0 : bits;
    result.score = password->empty() ? 0 : scoreFromBits(bits);
    result.type = scoreLabel(result.score);
    // Half the space is searched on average.
    result.crackTimeSeconds = password->empty() ? 0.0 : std::pow(2.0, bits - 1) / kGuessesPerSecond;
    result.crackTimeDisplay = displayTime(result.crackTimeSeconds);
    if (!password->empty())
        addFeedback(info.get(), password->size(), result);
    else
        result.suggestions.push_back("Add another word or two. Uncommon words are better.");
    return result;
}

nlohmann::json PasswordStrength::resultToJson(const Result& result) {
    return nlohmann::json{{"score", result.score},
                          {"type", result.type},
                          {"cracktime", result.crackTimeSeconds},
                          {"cracktimedisplay", result.crackTimeDisplay},
                          {"warning", result.warning},
                          {"suggestions", result.suggestions}};
}

} // namespace Ovelin
