#pragma once

#include "core/tests/support/PlatformServicesStub.h"
#include "items/Item.h"
#include "utils/DateUtils.h"
#include "vault/Vault.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Ovelin::CacheTesting {

// The desktop host's address service, reduced to what the tests need.
class AddressHost : public Ovelin::testing::PlatformServicesStub {
public:
    std::string getHostOrDomain(const std::string& address, bool wantHost) override;
};

// One field of a test item: type and plain value.
struct TestField {
    std::string type;
    std::string value;
};

// A temporary data root with the secure-settings store open (and the team
// registry table the cache tables refer to), real encrypted vaults, the
// address service, and the fills' completions held back until the test
// delivers them, as the user-interface thread would.
class CacheFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::shared_ptr<Vault> createVault(const std::string& uuid, const std::string& teamId = "local");

    // An item with the fields (and the given state), not yet stored.
    static std::unique_ptr<Item> makeItem(const std::string& uuid, const std::vector<TestField>& fields,
                                          int trashed = 0);
    // Stored through the item store only: the caches do not hear of it.
    void storeQuietly(Vault& vault, const std::unique_ptr<Item>& item);
    // A live passkey row of the item (its relying party and associated domains).
    void addPasskey(Vault& vault, const std::string& passkeyUuid, const std::string& itemUuid,
                    const std::string& relyingParty, const std::string& associatedDomains = "",
                    const std::string& credentialId = "");
    static bool exec(Vault& vault, const std::string& sql);

    // Waits for the next fill completion and delivers it.
    bool deliverNextCompletion();
    // Delivers whatever completions are queued, without waiting.
    void drainCompletions();
    // Drops the fixture's own references to the vaults it created.
    void forgetVaults() { m_vaults.clear(); }
    // The items_uuid text of a cache row, "<none>" when there is no row.
    static std::string domainRow(const std::string& domain, const std::string& vaultUuid,
                                 const std::string& teamId = "local");
    static std::string packageRow(const std::string& package, const std::string& vaultUuid,
                                  const std::string& teamId = "local");
    static std::int64_t countRows(const std::string& table, const std::string& vaultUuid);
    static std::string uuid(int n);

    AddressHost host;
    std::filesystem::path root;

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<std::function<void()>> m_deliveries;
    std::vector<std::shared_ptr<Vault>> m_vaults;
};

} // namespace Ovelin::CacheTesting
