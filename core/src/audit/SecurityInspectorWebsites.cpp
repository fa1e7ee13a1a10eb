#include "audit/AuditQuery.h"
#include "audit/SecurityInspector.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "vault/SqlStatement.h"
#include "url/UrlUtils.h"
#include "vault/DomainSet.h"
#include "websecurity/AuditTower.h"
#include "websecurity/BreachChecker.h"
#include "websecurity/PasskeyChecker.h"
#include "websecurity/TwoFAChecker.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

namespace Ovelin {

namespace {

constexpr const char* kUrlList =
    "select itemfield.item_uuid, itemfield.value from itemfield,item where itemfield.deleted=0 and "
    "itemfield.type='url' and itemfield.value!='' and item.deleted=0 and item.archived=0 and item.trashed=0 and "
    "item.uuid = itemfield.item_uuid";

constexpr const char* kTwoFASupported = R"(SELECT DISTINCT item_uuid FROM itemfield
    WHERE item_uuid NOT IN (
        SELECT DISTINCT item_uuid FROM itemfield
        WHERE itemfield.deleted = 0 AND itemfield.type = '.twoFA'
           OR (itemfield.type = 'totp' AND itemfield.value != '')
    );)";

constexpr const char* kPasskeySupported = R"(SELECT DISTINCT uuid FROM item
    WHERE uuid NOT IN (
        SELECT DISTINCT item_uuid FROM passkeys WHERE deleted = 0
    )
    AND uuid NOT IN (
        SELECT DISTINCT item_uuid FROM itemfield
        WHERE type = '.passkey_supported' AND value = 'stop_suggestion'
    );)";

void debug(const char* context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Keeps the items with at least one URL on one of the websites.
SecurityInspector::MatchMap keepMatching(SecurityInspector::MatchMap urls,
                                         const std::unordered_set<std::string>& websites) {
    for (auto it = urls.begin(); it != urls.end();) {
        const bool matches = std::any_of(it->second.begin(), it->second.end(),
                                         [&](const std::string& url) { return isUrlInDomainSet(websites, url); });
        it = matches ? std::next(it) : urls.erase(it);
    }
    return urls;
}

} // namespace

SecurityInspector::MatchMap SecurityInspector::getURLListForAudit() const {
    MatchMap urls;
    AuditQuery(vault).run(
        kUrlList, nullptr, [&](SqlStatement& row) { urls[row.text(0)].insert(lower(row.text(1))); },
        "Ovelin::SecurityInspector::getURLListForAudit", kUrlList);
    return urls;
}

SecurityInspector::MatchMap SecurityInspector::getBreachedItemsAndDomains() const {
    auto checker = AuditTower::instance().getBreachChecker();
    if (!checker) {
        debug("Ovelin::SecurityInspector::getBreachedItemsAndDomains", "Cannot get instance of bChecker from auditTower");
        return {};
    }
    std::int64_t latest = 0;
    try {
        latest = checker->getLatestBreachTime();
    } catch (const std::exception& e) {
        debug("Ovelin::SecurityInspector::getBreachedItemsAndDomains", e.what());
        return {};
    }
    const std::int64_t oldest = getOldestPasswordTime();
    if (latest < oldest)
        return {};
    std::unordered_map<std::string, std::uint64_t> breachTime;
    for (const auto& [domain, at] : checker->getBreachedDomains(oldest)) {
        auto& slot = breachTime[domain];
        slot = std::max(slot, static_cast<std::uint64_t>(at));
    }
    MatchMap urls = getURLListForAudit();
    if (urls.empty())
        return {};
    const auto earliest = getEarliestPWTimeForAllItems(static_cast<std::uint64_t>(latest));
    auto timeOf = [&](const std::string& name) -> std::uint64_t {
        const auto found = breachTime.find(name);
        return found == breachTime.end() ? 0 : found->second;
    };
    for (auto it = urls.begin(); it != urls.end();) {
        const auto found = earliest.find(it->first);
        const std::uint64_t e = found == earliest.end() ? 0 : found->second;
        std::unordered_set<std::string> matched;
        if (e != 0) {
            for (const auto& url : it->second) {
                const std::string domain = UrlUtils::getHostOrDomain(url, false);
                const std::string host = UrlUtils::getHostOrDomain(url, true);
                if (e < timeOf(domain))
                    matched.insert(domain);
                else if (e < timeOf(host))
                    matched.insert(host);
                else if (e < timeOf(url))
                    matched.insert(url);
            }
        }
        if (matched.empty()) {
            it = urls.erase(it);
        } else {
            it->second = std::move(matched);
            ++it;
        }
    }
    return urls;
}

SecurityInspector::MatchMap SecurityInspector::getTwoFAItemsAndDomains() const {
    auto checker = AuditTower::instance().getTwoFAChecker();
    if (!checker) {
        debug("Ovelin::SecurityInspector::getTwoFAItemsAndDomains", "Cannot create instance of TwoFA from AuditTower");
        return {};
    }
    // Without a website to match nothing is read.
    const auto websites = checker->getAllTwoFADomains();
    if (websites.empty())
        return {};
    MatchMap urls = getURLListForAudit();
    if (urls.empty())
        return {};
    return keepMatching(std::move(urls), websites);
}

SecurityInspector::MatchMap SecurityInspector::getPasskeyItemsAndDomains() const {
    auto checker = AuditTower::instance().getPasskeyChecker();
    if (!checker) {
        debug("Ovelin::SecurityInspector::getPasskeyItemsAndDomains",
              "Cannot create instance of Passkey Checker from AuditTower");
        return {};
    }
    const auto websites = checker->getAllPasskeyDomains();
    if (websites.empty())
        return {};
    MatchMap urls = getURLListForAudit();
    if (urls.empty())
        return {};
    return keepMatching(std::move(urls), websites);
}

std::vector<std::string> SecurityInspector::getTwoFASupportedItemUUIDS() const {
    // The matches first: without any, the candidates need not be read.
    const MatchMap matches = getTwoFAItemsAndDomains();
    if (matches.empty())
        return {};
    std::vector<std::string> candidates;
    AuditQuery(vault).run(
        kTwoFASupported, nullptr, [&](SqlStatement& row) { candidates.push_back(row.text(0)); },
        "Ovelin::SecurityInspector::getTwoFASupportedItemUUIDS", nullptr);
    std::vector<std::string> out;
    for (auto& uuid : candidates)
        if (matches.count(uuid))
            out.push_back(std::move(uuid));
    return out;
}

std::vector<std::string> SecurityInspector::getPasskeySupportedItemUUIDS() const {
    const MatchMap matches = getPasskeyItemsAndDomains();
    if (matches.empty())
        return {};
    std::vector<std::string> candidates;
    AuditQuery(vault).run(
        kPasskeySupported, nullptr, [&](SqlStatement& row) { candidates.push_back(row.text(0)); },
        "Ovelin::SecurityInspector::getPasskeySupportedItemUUIDS", nullptr);
    std::vector<std::string> out;
    for (auto& uuid : candidates)
        if (matches.count(uuid))
            out.push_back(std::move(uuid));
    return out;
}

SecurityInspector::AuditAlertCounts SecurityInspector::getAuditAlertCounts() const {
    AuditAlertCounts counts;
    counts.breachedCount = static_cast<std::int32_t>(getBreachedItemsAndDomains().size());
    counts.twoFACount = static_cast<std::int32_t>(getTwoFAItemsAndDomains().size());
    counts.passkeyCount = static_cast<std::int32_t>(getPasskeyItemsAndDomains().size());
    counts.nonCompliantCount = static_cast<std::int32_t>(getNonCompliantPasswordUUIDs().size());
    return counts;
}

} // namespace Ovelin
