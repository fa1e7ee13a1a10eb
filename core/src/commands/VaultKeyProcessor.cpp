#include "commands/VaultKeyProcessor.h"

#include "account/RecoveryCommandException.h"
#include "account/RecoveryCommandProcessor.h"
#include "foundation/RuntimeError.h"

#include "commands/Core.h"
#include "commands/TeamManager.h"
#include "commands/entities/SettingsProcessor.h"
#include "events/EventManager.h"
#include "vault/Vault.h"
#include "vault/VaultInfoStore.h"

namespace Ovelin {

namespace {

std::shared_ptr<Vault> openPrimaryOf(const std::string& teamId) {
    auto vault = Core::instance().teamManager().getPrimaryVault(teamId);
    return vault && vault->isOpen() ? vault : nullptr;
}

} // namespace

std::unique_ptr<secure_string> VaultKeyProcessor::toHex(const SecureMemory::ByteArray* bytes) {
    if (!bytes || !bytes->hasBytes())
        return nullptr;
    static const char digits[] = "0123456789abcdef";
    auto hex = std::make_unique<secure_string>();
    hex->reserve(static_cast<std::size_t>(bytes->length) * 2);
    for (std::int32_t i = 0; i < bytes->length; ++i) {
        hex->push_back(digits[bytes->data[i] >> 4]);
        hex->push_back(digits[bytes->data[i] & 0x0f]);
    }
    return hex;
}

std::unique_ptr<secure_string> VaultKeyProcessor::processCommand(const std::string& action,
                                                                 const nlohmann::json& data) {
    if (action == "get_derived_key_for_vault") {
        const std::string teamId = data.at("team_id").get<std::string>();
        const std::string vaultUuid = data.at("vault_uuid").get<std::string>();
        auto primary = openPrimaryOf(teamId);
        if (!primary || !primary->vaultInfoStore())
            return nullptr;
        auto key = primary->vaultInfoStore()->getDerivedKeyForVault(vaultUuid);
        return toHex(key.get());
    }
    if (action == "get_mp_for_vault") {
        const std::string teamId = data.at("team_id").get<std::string>();
        const std::string vaultUuid = data.at("vault_uuid").get<std::string>();
        auto primary = openPrimaryOf(teamId);
        if (!primary || !primary->vaultInfoStore())
            return nullptr;
        std::unique_ptr<secure_string> password = primary->vaultInfoStore()->getMPForVault(vaultUuid);
        // Showing a vault's password to the user is an audit event; other reasons are not.
        auto vault = Core::instance().teamManager().getVault(vaultUuid, teamId);
        if (vault && data.value("fetch_reason", 0) == 0)
            EventManager::instance().logVaultEvent(
                "vault_password_revealed", teamId, {{"vault_uuid", vaultUuid}, {"vault_name", vault->getName()}},
                nlohmann::json::object(), false);
        return password;
    }
    if (action == "get_keyfile_for_vault") {
        const std::string teamId = data.at("team_id").get<std::string>();
        const std::string vaultUuid = data.at("vault_uuid").get<std::string>();
        auto primary = openPrimaryOf(teamId);
        if (!primary || !primary->vaultInfoStore())
            return nullptr;
        auto keyFile = primary->vaultInfoStore()->getKeyFileForVault(vaultUuid);
        return toHex(keyFile.get());
    }
    if (action == "get_upgraded_derived_key_for_vault") {
        const std::string teamId = data.at("team_id").get<std::string>();
        auto primary = openPrimaryOf(teamId);
        if (!primary)
            return nullptr;
        auto key = primary->deriveStoredKey();
        return toHex(key.get());
    }
    if (action == "process_recovery_link") {
        // Its failures are the reply: every one travels as a recovery error.
        try {
            return RecoveryCommandProcessor::fetchEncryptedPasswordFromServer(data);
        } catch (const RuntimeError& e) {
            throw RecoveryCommandException(e.getMessage(), e.getErrorCode(), e.getServerType());
        }
    }
    if (action == "get_cloud_auth")
        return SettingsProcessor::processsGetCloudAuth(data);
    return nullptr;
}

std::unique_ptr<secure_string>
VaultKeyProcessor::processCommandWithSecret(const std::string& action, const nlohmann::json& data,
                                            std::unique_ptr<secure_string>& secret) {
    if (action == "verify_key_and_get_mp_for_vault")
        return verifyKeyAndGetMPForVault(data, secret);
    return nullptr;
}

std::unique_ptr<secure_string>
VaultKeyProcessor::verifyKeyAndGetMPForVault(const nlohmann::json& data,
                                             const std::unique_ptr<secure_string>& key) {
    if (!key || key->empty())
        return nullptr;
    const std::string teamId = data.at("team_id").get<std::string>();
    const std::string vaultUuid = data.at("vault_uuid").get<std::string>();
    auto vault = Core::instance().teamManager().getVault(vaultUuid, teamId);
    if (!vault || !vault->isOpen() || !vault->vaultInfoStore())
        return nullptr;
    auto stored = toHex(vault->vaultInfoStore()->getDerivedKeyForVault(vaultUuid).get());
    if (!stored || stored->size() != key->size() || *stored != *key)
        return nullptr;
    return vault->vaultInfoStore()->getMPForVault(vaultUuid);
}

} // namespace Ovelin
