#include "commands/items/ItemCounts.h"

#include "foundation/HealthScore.h"

namespace Ovelin {

namespace {

void addMap(std::unordered_map<std::string, std::int32_t>& into,
            const std::unordered_map<std::string, std::int32_t>& from) {
    for (const auto& [key, value] : from)
        into[key] += value;
}

} // namespace

void ItemCounts::add(const ItemCounts& other) {
    addMap(categories, other.categories);
    addMap(folders, other.folders);
    addMap(expiring, other.expiring);
    addMap(olderThan, other.olderThan);
    total += other.total;
    favorites += other.favorites;
    trash += other.trash;
    archived += other.archived;
    totp += other.totp;
    attachment += other.attachment;
    weak += other.weak;
    identical += other.identical;
    uncategorized += other.uncategorized;
    excluded += other.excluded;
    wearable += other.wearable;
    pwned += other.pwned;
    expired += other.expired;
    breached += other.breached;
    twoFA += other.twoFA;
    passkeySupported += other.passkeySupported;
    passkey += other.passkey;
    nonCompliant += other.nonCompliant;
    excellent += other.excellent;
    withPassword += other.withPassword;
}

float ItemCounts::healthScore(const ItemCounts& counts, float strength, std::int32_t identical) {
    AuditCounters audit;
    audit.withPassword = counts.withPassword;
    audit.breachedWebsites = counts.breached;
    audit.compromised = counts.pwned;
    audit.weak = counts.weak;
    return static_cast<float>(Ovelin::healthScore(audit, strength, identical));
}

} // namespace Ovelin
