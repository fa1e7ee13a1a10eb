#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Ovelin {

class Item;
class Vault;

// The item writes of the item commands with what must follow every stored
// change: the vault's change marks, the team's identical-password entries and
// the vault's lookup caches.
class ItemVaultWrites {
public:
    ItemVaultWrites() = delete;

    static bool addItem(const std::shared_ptr<Vault>& vault, const std::unique_ptr<Item>& item);
    static bool addItems(const std::shared_ptr<Vault>& vault,
                         const std::vector<std::unique_ptr<Item>>& items);
    static bool updateItem(const std::shared_ptr<Vault>& vault, const std::unique_ptr<Item>& item);

    // Throws the -968 command error for a vault that takes no writes.
    static void requireWritable(const std::shared_ptr<Vault>& vault);
    // Refreshes the identical-password entries of the items in the team's primary vault.
    static void refreshAudit(const std::shared_ptr<Vault>& vault, const std::vector<std::string>& itemUuids);
};

} // namespace Ovelin
