#include "commands/entities/WordListGenerator.h"

#include "commands/entities/RecipeGenerator.h"
#include "security/Crypto.h"

#include <algorithm>
#include <cctype>

namespace Ovelin {

namespace {

const std::vector<std::string_view> kWords = {
    "able", "acid", "aged", "also", "area", "army", "away", "baby", "back", "ball", "band", "bank", "base",
    "bath", "bear", "beat", "been", "beer", "bell", "belt", "best", "bill", "bird", "blow", "blue", "boat",
    "body", "bone", "book", "boom", "born", "boss", "both", "bowl", "bulk", "burn", "bush", "busy", "cafe",
    "cake", "call", "calm", "came", "camp", "card", "care", "cart", "case", "cash", "cast", "cell", "chat",
    "chip", "city", "clay", "club", "coal", "coat", "code", "cold", "come", "cook", "cool", "cope", "copy",
    "core", "corn", "cost", "crew", "crop", "dark", "data", "date", "dawn", "days", "dead", "deal", "dear",
    "debt", "deck", "deep", "deer", "desk", "dial", "diet", "disc", "dish", "dock", "does", "done", "door",
    "dose", "down", "draw", "drew", "drop", "drum", "dual", "duck", "duke", "dust", "duty", "each", "earn",
    "ease", "east", "easy", "edge", "else", "even", "ever", "exit", "face", "fact", "fair", "fall", "farm",
    "fast", "fate", "fear", "feed", "feel", "feet", "fell", "felt", "file", "fill", "film", "find", "fine",
    "fire", "firm", "fish", "five", "flag", "flat", "flow", "folk", "food", "foot", "fork", "form", "fort",
    "four", "free", "frog", "from", "fuel", "full", "fund", "gain", "game", "gate", "gave", "gear", "gift",
    "girl", "give", "glad", "glow", "goal", "goat", "gold", "golf", "gone", "good", "gray", "grew", "grid",
    "grow", "gulf", "hair", "half", "hall", "hand", "hang", "hard", "harm", "hate", "have", "head", "heat",
    "held", "hell", "help", "herb", "here", "hero", "hide", "high", "hill", "hint", "hire", "hold", "hole",
    "holy", "home", "hook", "hope", "horn", "host", "hour", "huge", "hung", "hunt", "idea", "inch", "into",
    "iron", "item", "jazz", "join", "joke", "jump", "jury", "just", "keen", "keep", "kept", "kick", "kind",
    "king", "kiss", "kite", "knee", "knew", "know", "lack", "lady", "laid", "lake", "lamb", "lamp", "land",
    "lane", "last", "late", "lawn", "lead", "leaf", "lean", "left", "lend", "lens", "less", "life", "lift",
    "like", "lime", "line", "link", "lion", "list", "live", "load", "loan", "lock", "logo", "long", "look",
    "loop", "lord", "lose", "loss", "lost", "loud", "love", "luck", "lung", "made", "mail", "main", "make",
    "male", "many", "mark", "mass", "mast", "meal", "mean", "meat", "meet", "melt", "menu", "mere", "mild",
    "milk", "mill", "mind", "mine", "mint", "miss", "mode", "moon", "more", "moss", "most", "move", "much",
    "must", "nail", "name", "navy", "near", "neat", "neck", "need", "nest", "news", "next", "nice", "nine",
    "node", "none", "noon", "norm", "nose", "note", "oven", "over", "pace", "pack", "page", "paid", "pain",
    "pair", "palm", "park", "part", "pass", "past", "path", "peak", "pear", "pick", "pine", "pink", "pipe",
    "plan", "play", "plot", "plug", "plus", "poem", "poet", "pole", "pond", "pool", "poor", "port", "pose",
    "post", "pour", "pull", "pump", "pure", "push", "quiz", "race", "rain", "rank", "rare", "rate", "read",
    "real", "rear", "rely", "rent", "rest", "rice", "rich", "ride", "ring", "rise", "risk", "road", "rock",
    "role", "roll", "roof", "room", "root", "rope", "rose", "ruby", "rule", "rush", "safe", "sage", "sail",
    "salt", "same", "sand", "save", "seal", "seat", "seed", "seek", "seem", "seen", "self", "sell", "send",
    "ship", "shoe", "shop", "shot", "show", "shut", "sick", "side", "sign", "silk", "sing", "sink", "site",
    "size", "skin", "slip", "slow", "snow", "soap", "soft", "soil", "sold", "sole", "some", "song", "soon",
    "sort", "soul", "soup", "spin", "spot", "star", "stay", "stem", "step", "stop", "such", "suit", "sure",
    "swim", "tail", "take", "tale", "talk", "tall", "tank", "tape", "task", "team", "tell", "tend", "tent",
    "term", "test", "text", "than", "that", "them", "then", "they", "thin", "this", "tide", "tidy", "tile",
    "time", "tiny", "tone", "tool", "tour", "town", "tree", "trip", "true", "tube", "tune", "turn", "twin",
    "type", "unit", "upon", "used", "user", "vast", "very", "view", "vote", "wage", "wait", "wake", "walk",
    "wall", "want", "warm", "wash", "wave", "weak", "wear", "week", "well", "went", "were", "west", "what",
    "when", "whom", "wide", "wife", "wild", "will", "wind", "wine", "wing", "wire", "wise", "wish", "with",
    "wolf", "wood", "wool", "word", "wore", "work", "yard", "yarn", "year", "yoga", "zero", "zone",
};

std::uint32_t below(std::size_t n) {
    return Crypto::randomBelow(static_cast<std::uint32_t>(n));
}

} // namespace

const std::vector<std::string_view>& WordListGenerator::wordList(const std::string&) {
    return kWords;
}

WordListGenerator::WordListGenerator(const nlohmann::json& options) {
    using namespace GeneratorOptions;
    listName = readText(options, "listname", listName);
    nwords = readInt(options, "nwords", nwords);
    separators = readText(options, "separators", separators);
    uppercase = readBool(options, "uppercase", uppercase);
    digits = readBool(options, "d_digits", digits);
    randomDigits = readInt(options, "diceware_random_digits", randomDigits);
    randomUppercases = readInt(options, "diceware_random_uppercases", randomUppercases);
    minWords = readInt(options, "min_words", minWords);
    maxWords = readInt(options, "max_words", maxWords);
}

std::optional<WordListGenerator::Result> WordListGenerator::generate() const {
    if (nwords < std::max(1, minWords) || nwords > std::min(maxWords, kHardMaxWords))
        return std::nullopt;
    const auto& list = wordList(listName);
    std::vector<secure_string> words(static_cast<std::size_t>(nwords));
    for (auto& word : words) {
        const std::string_view source = list[below(list.size())];
        word.reserve(SecureMemory::kSecureStringCapacity);
        word.assign(source.data(), source.size());
    }

    Result result;
    result.nwords = nwords;
    // Capitals: the first letter of every word, or of that many random words.
    const std::int32_t capitals = uppercase ? nwords : std::clamp(randomUppercases, 0, nwords);
    std::vector<std::size_t> order(words.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    for (std::size_t i = order.size() - 1; i > 0; --i)
        std::swap(order[i], order[below(i + 1)]);
    for (std::int32_t i = 0; i < capitals; ++i) {
        auto& word = words[order[static_cast<std::size_t>(i)]];
        word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
    }
    result.nuppercases = capitals;

    const std::int32_t digitCount =
        std::min(kHardMaxDigits, digits ? std::max(1, randomDigits) : std::max(0, randomDigits));
    for (std::int32_t i = 0; i < digitCount; ++i)
        words[below(words.size())].push_back(static_cast<char>('0' + below(10)));
    result.ndigits = digitCount;

    auto password = std::make_shared<secure_string>();
    password->reserve(static_cast<std::size_t>(nwords) * 8 + 16);
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0 && !separators.empty())
            password->push_back(separators[below(separators.size())]);
        password->append(words[i]);
    }
    result.password = password;
    result.strength = PasswordStrength::evaluate(password.get(), {}, "local", false);
    return result;
}

nlohmann::json WordListGenerator::toJson(const Result& result) const {
    return nlohmann::json{
        {"password", std::string(result.password->c_str(), result.password->size())},
        {"listname", listName},
        {"nwords", result.nwords},
        {"nuppercases", result.nuppercases},
        {"ndigits", result.ndigits},
        {"min_words", minWords},
        {"max_words", maxWords},
        {"strength", result.strength ? PasswordStrength::resultToJson(*result.strength) : nlohmann::json(0)}};
}

} // namespace Ovelin
