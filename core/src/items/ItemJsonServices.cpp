#include "items/ItemJsonServices.h"

#include "utils/DateUtils.h"
#include "vault/IconData.h"
#include "vault/StandardTemplates.h"

#include <mutex>
#include <shared_mutex>

namespace Ovelin {

namespace {

std::shared_mutex& hooksMutex() {
    static std::shared_mutex mutex;
    return mutex;
}

ItemJsonHooks& hooksStorage() {
    static ItemJsonHooks hooks;
    return hooks;
}

// A copy, so a hook runs without the lock held.
ItemJsonHooks current() {
    std::shared_lock lock(hooksMutex());
    return hooksStorage();
}

} // namespace

void ItemJsonServices::install(ItemJsonHooks hooks) {
    std::unique_lock lock(hooksMutex());
    hooksStorage() = std::move(hooks);
}

ItemJsonHooks ItemJsonServices::hooks() {
    return current();
}

void ItemJsonServices::reset() {
    install(ItemJsonHooks{});
}

std::string ItemJsonServices::favUrlForIcon(const IconData& icon) {
    auto hooks = current();
    return hooks.storedFavUrlForDomain ? hooks.storedFavUrlForDomain(icon.fav) : std::string();
}

std::function<std::unordered_map<std::string, std::string>(const std::vector<std::string>&)>
ItemJsonServices::favUrlsLookup() {
    std::shared_lock lock(hooksMutex());
    return hooksStorage().storedFavUrlsForDomains;
}

std::function<std::string(const std::string&)> ItemJsonServices::favUrlLookup() {
    std::shared_lock lock(hooksMutex());
    return hooksStorage().storedFavUrlForDomain;
}

std::string ItemJsonServices::templateFieldLabel(const std::string& templateId, std::int32_t uid) {
    auto hooks = current();
    if (hooks.templateFieldLabel)
        return hooks.templateFieldLabel(templateId, uid);
    return StandardTemplates::instance().fieldLabel(templateId, uid);
}

std::unordered_map<std::string, std::vector<IdenticalPasswordRow>>
ItemJsonServices::identicalPasswords(const std::string& teamId, const std::string& vaultUuid) {
    auto hooks = current();
    if (!hooks.identicalPasswords)
        return {};
    return hooks.identicalPasswords(teamId, vaultUuid);
}

nlohmann::json ItemJsonServices::defaultRecipe(const std::string& url) {
    auto hooks = current();
    return hooks.defaultRecipe ? hooks.defaultRecipe(url) : nlohmann::json();
}

bool ItemJsonServices::breachesForDomains(const std::vector<std::string>& domains, std::int64_t newerThan,
                                          std::vector<BreachInfo>& out) {
    auto hooks = current();
    return hooks.breachesForDomains && hooks.breachesForDomains(domains, newerThan, out);
}

bool ItemJsonServices::twoFAForDomains(const std::vector<std::string>& domains,
                                       std::vector<TwoFASiteInfo>& out) {
    auto hooks = current();
    return hooks.twoFAForDomains && hooks.twoFAForDomains(domains, out);
}

bool ItemJsonServices::passkeyForDomains(const std::vector<std::string>& domains,
                                         std::vector<PasskeySiteInfo>& out) {
    auto hooks = current();
    return hooks.passkeyForDomains && hooks.passkeyForDomains(domains, out);
}

bool ItemJsonServices::isCardExpiryPast(const std::string& text) {
    const ExpiryDate date = DateUtils::parseExpiryDate(text);
    if (date.month == 0 || date.year == 0)
        return false;
    const std::int64_t end = DateUtils::toEndOfDayEpoch(date.day, date.month, date.year);
    return end >= 0 && end < static_cast<std::int64_t>(currentTimeSeconds());
}

} // namespace Ovelin
