#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace Ovelin {

class Core;
class Vault;

// What the item commands do with passkeys: list an item's passkeys, relabel
// and delete them, delete those of removed items, and copy one to an item
// copy in another vault.
class PasskeyItemServices {
public:
    PasskeyItemServices() = delete;

    // Installs the functions below into the item command hooks, leaving the
    // other members of the table as they are.
    static void install();

    // Live passkeys of the item, newest first, as metadata JSON objects.
    static nlohmann::json passkeysOfItem(Vault& vault, const std::string& itemUuid);
    static void deletePasskeysOfItems(Vault& vault, const std::vector<std::string>& itemUuids);
    // Soft-deletes the passkey and drops it from the passkey cache.
    static void deletePasskey(Vault& vault, const std::string& passkeyUuid);
    static void relabelPasskey(Vault& vault, const std::string& passkeyUuid, const std::string& label);
    // Stores a copy of the source's passkey in the target under a new uuid,
    // held by the item copy; false (nothing stored) when the target already
    // holds the credential or the passkey cannot be read whole.
    static bool copyPasskey(Vault& source, const std::string& passkeyUuid, Vault& target,
                            const std::string& newItemUuid);
};

// Called once where the core root starts its services.
void installPasskeyServices(Core& core);

} // namespace Ovelin
