#pragma once

#include "security/SecureMemory.h"

#include <memory>
#include <string>
#include <unordered_set>

namespace Ovelin {

class Folder;
class Item;
class Keychain;
class KeychainCard;
class Vault;

// Moves the contents of an open older vault file into a current vault: cards
// become items; favourites, watch marks, folders with their links, and (format
// 5) attachments and the generator history follow.
void Keychain2Vault(Keychain& reader, const std::shared_ptr<Vault>& vault);

std::unique_ptr<Item> convertKeychainCard(KeychainCard& card, int version, const std::string& vaultUuid,
                                          const std::string& teamId);
std::unique_ptr<Item> convertKeychainLoginCard(KeychainCard& card, const std::string& vaultUuid,
                                               const std::string& teamId);
// A folder tree that loops back on itself is cut at the first folder seen twice.
void convertKeychainFolder(const Folder& folder, Keychain& reader, Vault& vault,
                           std::unordered_set<std::string>& visited);
std::unique_ptr<Item> convertSharedCardJSON(const SecureMemory::ByteArray& payload,
                                            const std::string& vaultUuid, const std::string& teamId);

} // namespace Ovelin
