#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace Ovelin {

class AccountServerApiHandler;

// What the account side of the core shares: the account server base URL, the
// account server client and the pending policy verdict that waits for the
// primary vault's next sync.
class AccountStateHandler {
public:
    static AccountStateHandler& instance();

    static AccountServerApiHandler& api();
    static std::string baseUrl();
    void setAccountServerBaseUrl(const std::string& url);

    void setPendingVerdict(std::int32_t code) { m_pendingVerdict.store(code); }
    void clearPendingVerdict() { m_pendingVerdict.store(0); }
    std::int32_t pendingVerdict() const { return m_pendingVerdict.load(); }

    // A master-password verdict that waits for the primary vault's next
    // completed sync: the sync worker reports each completed sync of an
    // observed vault to onSyncDone.
    void observePrimaryVaultSync();
    void stopObservingPrimaryVaultSync();
    void onSyncDone(const std::string& vaultUuid, const std::string& teamId);

private:
    std::atomic<std::int32_t> m_pendingVerdict{0};
};

} // namespace Ovelin
