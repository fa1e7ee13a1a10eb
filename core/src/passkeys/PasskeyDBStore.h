#pragma once

#include "passkeys/VaultPasskeyStore.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Ovelin {

class Item;
class PassKey;
class Vault;

// The passkey store of one webauthn request: searches the open vaults of its
// list and saves a new passkey with one item of the target vault, keeping the
// passkey cache and the item's change times in step.
class PasskeyDBStore : public VaultPasskeyStore {
public:
    explicit PasskeyDBStore(const std::vector<std::shared_ptr<Vault>>& vaults,
                            std::shared_ptr<Vault> targetVault = nullptr);
    ~PasskeyDBStore() override;

    void setTargetVault(std::shared_ptr<Vault> vault) { m_targetVault = std::move(vault); }
    const std::shared_ptr<Vault>& targetVault() const { return m_targetVault; }

    bool backupState() override { return m_keyInfo.backupState; }
    // Always 0: every assertion reports a signature counter of 0.
    std::int32_t signCount() override { return 0; }
    // Throws CommandException: -972 / -968 "Vault not accessible!" (no open
    // target vault / read-only), -969 "Item does not exist!", -1 "Passkey is
    // null." and "Passkey creation failed.".
    bool savePasskey(std::unique_ptr<PassKey>& passkey) override;
    // Same checks; a failed write answers false.
    bool savePasskeyField(const std::optional<PasskeyField>& field) override;
    KeyInfo& keyInfo() override { return m_keyInfo; }
    std::unique_ptr<PassKey>& currentPasskey() override { return m_currentPasskey; }
    std::unique_ptr<PassKey> getPasskey(const std::string& uuid) override;
    std::unique_ptr<PassKey> getPasskeyWithCredId(const std::string& credentialId) override;
    nlohmann::json
    findPasskeysForCredentials(const std::vector<PublicKeyCredentialDescriptor>& list) override;
    std::unique_ptr<Item>& item() override { return m_item; }
    nlohmann::json findPasskeysForRelyingParty(const std::string& relyingPartyId) override;
    PasskeyLocation findPasskeyLocation(const std::string& credentialId) override;

private:
    // Checks the target and adds a new item, or trashes the older passkeys of
    // the same account in an existing one.
    bool prepareItem(const PassKey& passkey, std::int64_t metaTime, std::int64_t fieldTime);
    void announceSave();

    std::shared_ptr<Vault> m_targetVault;
    std::unique_ptr<PassKey> m_currentPasskey;
    std::unique_ptr<Item> m_item;
    KeyInfo m_keyInfo;
};

} // namespace Ovelin
