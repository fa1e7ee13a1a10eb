#pragma once

#include "cache/CacheStore.h"
#include "cache/CacheTypes.h"
#include "cache/IPasskeyCacheStore.h"

#include <string>
#include <vector>

struct sqlite3;

namespace Ovelin {

// The table cache_mgr_passkey_data: the lookup data of every live passkey
// (neither trashed nor deleted, of an item that is neither trashed, archived
// nor deleted), so that a website's passkey request is matched without
// opening the vault's passkey table. Writers write this vault's rows; the
// lookups read every vault's. Database failures never escape.
class PasskeyCacheStore : public IPasskeyCacheStore, public CacheStore {
public:
    explicit PasskeyCacheStore(Vault* owner);
    ~PasskeyCacheStore() override = default;

    std::vector<PasskeyCacheEntry>
    getMatchingItemsForRelyingPartyID(const std::string& relyingPartyId) override;
    std::vector<PasskeyCacheEntry> getMatchingItemsForCredentialID(const std::string& credentialId) override;
    std::vector<PasskeyCacheEntry> getAllCachedPasskeys() override;

    // Writes every live passkey of the vault's live items again.
    bool fillPasskeyCacheFromDB();
    // The live passkeys of the items (the items' own state is not looked at).
    std::vector<PasskeyCacheData> getPasskeysDataForItems(const std::vector<std::string>& itemUuids);
    bool addOrUpdatePasskeyCacheData(const std::vector<PasskeyCacheData>& records);
    bool removePasskeyDataForItems(const std::vector<std::string>& itemUuids);
    // Drops the rows of items that are trashed, archived or deleted.
    bool removePasskeyDataForUnavailableItems();
    bool removePasskeyDataForUUID(const std::string& passkeyUuid);
    bool deleteVaultPasskeyData(const std::string& vaultUuid);

private:
    // Runs a passkey query on the vault; false when it could not be prepared.
    bool readPasskeys(const std::string& sql, const std::vector<std::string>& params, const char* context,
                      std::vector<PasskeyCacheData>& out);
    std::vector<PasskeyCacheEntry> lookup(const char* sql, const std::string* param, const char* context);
};

} // namespace Ovelin
