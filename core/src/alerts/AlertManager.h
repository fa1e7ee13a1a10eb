#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Ovelin {

class Vault;

// Sums over vaults of the website-security counts of the audit.
struct AuditCounts {
    std::int32_t breached = 0;
    std::int32_t twoFA = 0;
    std::int32_t passkeySupported = 0;
    std::int32_t nonCompliant = 0;
};

// Raises the alerts that follow from the vault contents and from usage
// (breached items, the sync and quick-unlock suggestions), remembers the
// user's answers (a skipped version, advisories shown) and a few usage
// counters in the secure settings, and serves the "alert" command. Never
// touches the network.
class AlertManager {
public:
    // What the website-security matches of a vault say: each breached item
    // with its breached domains, and the numbers of items on two-factor and
    // passkey-capable websites. Filled by the website-security data; until
    // then nothing is known to be breached.
    struct WebsiteMatches {
        std::function<std::vector<std::pair<std::string, std::vector<std::string>>>(Vault&)> breachedItems;
        std::function<std::int32_t(Vault&)> twoFAItemCount;
        std::function<std::int32_t(Vault&)> passkeyItemCount;
    };
    using Clock = std::function<std::int64_t()>;

    AlertManager() = default;

    static AlertManager& instance();

    void setWebsiteMatches(WebsiteMatches matches);
    void setClock(Clock clock);

    // ---- queries of the security-data and update check ---------------------
    std::int32_t getBreachedItemCount();
    std::set<std::string> getBreachedDomains();
    nlohmann::json getBreachedItems();
    AuditCounts getAuditCounts();
    bool isAdvisoryShown(const std::string& tag) const;
    bool isVersionSkipped(const std::string& version) const;

    // ---- hooks ------------------------------------------------------------------
    void loadCounters();
    void raiseBreachAlert();
    void onItemSaved(const std::string& category, const std::string& vaultUuid);
    void onMasterPasswordUnlock();

    // The "alert" command; the reply is always "null".
    std::string processCommand(const std::string& action, const nlohmann::json& data);

    void setSkipVersion(const std::string& version);
    void markAdvisoryShown(const std::string& tag);
    bool isAlertShown(const std::string& key) const;
    bool isQuickUnlockEnabled() const;
    void checkSetupSyncAlert(const std::string& vaultUuid);

    std::int32_t getItemCount() const { return itemCount.load(); }
    std::int32_t getLoginCount() const { return loginCount.load(); }
    std::int32_t getMasterPasswordUnlockCount() const { return masterPasswordUnlockCount.load(); }
    std::int64_t getFirstUseTime() const { return firstUseTime.load(); }

private:
    std::vector<std::pair<Vault*, std::vector<std::pair<std::string, std::vector<std::string>>>>> breachedByVault(
        std::vector<std::shared_ptr<Vault>>& keep);
    std::int64_t now() const;
    WebsiteMatches matches() const;

    std::atomic<std::int32_t> itemCount{0};
    std::atomic<std::int32_t> loginCount{0};
    std::atomic<std::int32_t> masterPasswordUnlockCount{0};
    std::atomic<std::int64_t> firstUseTime{0};
    // Serialises the counter updates of different threads.
    std::mutex counterMutex;
    mutable std::mutex seamMutex;
    WebsiteMatches websiteMatches;
    Clock clock;
};

} // namespace Ovelin
