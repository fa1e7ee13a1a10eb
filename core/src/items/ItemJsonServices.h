#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Ovelin {

class IconData;

// Breach of a website, as the breach checker stores it.
struct BreachInfo {
    std::string uuid;
    std::string name;
    std::string domain;
    std::string title;
    std::string description;
    std::string logo_url;
    std::int64_t breached_at = 0;
};

// Two-factor support of a website; tfa_type holds a JSON text.
struct TwoFASiteInfo {
    std::string domain;
    std::string help_link;
    std::string tfa_type;
};

// Passkey support of a website; usage_type holds a JSON text.
struct PasskeySiteInfo {
    std::string domain;
    std::string help_link;
    std::string setup_link;
    std::string notes;
    std::string usage_type;
    std::int64_t created_date = 0;
    std::int64_t modified_date = 0;
    nlohmann::json extra = nlohmann::json::object();
};

// One identical-password row of a vault: an item uuid and a password hash.
struct IdenticalPasswordRow {
    std::string itemUuid;
    std::string hash;
};

// What the item JSON writer asks of services that live elsewhere in the core
// (favicons, standard templates, password rules, identical passwords and the
// website-security checkers). The owners install their functions at start-up;
// an unset function answers "nothing known".
struct ItemJsonHooks {
    std::function<std::string(const std::string& favDomain)> storedFavUrlForDomain;
    std::function<std::string(const std::string& templateId, std::int32_t uid)> templateFieldLabel;
    // Identical-password rows per vault uuid, as the team's primary vault keeps them.
    std::function<std::unordered_map<std::string, std::vector<IdenticalPasswordRow>>(
        const std::string& teamId, const std::string& vaultUuid)>
        identicalPasswords;
    // The password rule in force for a web address; null or empty when none.
    std::function<nlohmann::json(const std::string& url)> defaultRecipe;
    // Empty optional-like answers: the checker is missing.
    std::function<bool(const std::vector<std::string>& domains, std::int64_t newerThan,
                       std::vector<BreachInfo>& out)>
        breachesForDomains;
    std::function<bool(const std::vector<std::string>& domains, std::vector<TwoFASiteInfo>& out)>
        twoFAForDomains;
    std::function<bool(const std::vector<std::string>& domains, std::vector<PasskeySiteInfo>& out)>
        passkeyForDomains;
    // Many websites at once (one look-up for a whole list): website -> address
    // of those that have one.
    std::function<std::unordered_map<std::string, std::string>(const std::vector<std::string>& favDomains)>
        storedFavUrlsForDomains;
};

class ItemJsonServices {
public:
    ItemJsonServices() = delete;

    static void install(ItemJsonHooks hooks);
    static ItemJsonHooks hooks();
    static void reset();

    static std::string favUrlForIcon(const IconData& icon);
    // The installed favicon-address lookup, taken once for a whole list (empty when none).
    static std::function<std::string(const std::string& favDomain)> favUrlLookup();
    // The look-up of many websites at once (empty when none is installed).
    static std::function<std::unordered_map<std::string, std::string>(const std::vector<std::string>&)>
    favUrlsLookup();
    static std::string templateFieldLabel(const std::string& templateId, std::int32_t uid);
    static std::unordered_map<std::string, std::vector<IdenticalPasswordRow>>
    identicalPasswords(const std::string& teamId, const std::string& vaultUuid);
    static nlohmann::json defaultRecipe(const std::string& url);
    // False when no checker is installed.
    static bool breachesForDomains(const std::vector<std::string>& domains, std::int64_t newerThan,
                                   std::vector<BreachInfo>& out);
    static bool twoFAForDomains(const std::vector<std::string>& domains, std::vector<TwoFASiteInfo>& out);
    static bool passkeyForDomains(const std::vector<std::string>& domains, std::vector<PasskeySiteInfo>& out);
    // A card expiry text ("12/25", "Dec/2025", ...) whose last day has passed.
    static bool isCardExpiryPast(const std::string& text);
};

} // namespace Ovelin
