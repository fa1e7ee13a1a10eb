#pragma once

#include "hub/SharingTypes.h"

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>
#include <utility>

namespace Ovelin {

class CryptoOperations;
class HttpResponse;
class IHubConnection;
class Vault;

// The client of the hub's vault sharing interface: sharing groups, their
// members and keys, and the vaults the hub shares with the user. Holds no
// state besides its two collaborators, so several threads may use it at once.
// Hub errors come back as failure replies; only missing hub data, token and
// crypto failures throw.
class SharingApiWorker {
public:
    // recipient e-mail -> (team user id, member secret made for that recipient)
    using RecipientSecrets = std::map<std::string, std::pair<std::string, std::string>>;

    SharingApiWorker(IHubConnection* hub, std::shared_ptr<CryptoOperations> crypto);
    // Keeps the hub connection alive for as long as the worker lives.
    SharingApiWorker(std::shared_ptr<IHubConnection> hub, std::shared_ptr<CryptoOperations> crypto);

    nlohmann::json executeRequest(const std::string& path, const nlohmann::json& body);
    nlohmann::json parseResponse(const HttpResponse& response);

    nlohmann::json fetchVaultGroups();
    nlohmann::json fetchGroupMembers(const std::string& groupId);
    nlohmann::json fetchVaultGroupId(VaultSharingRequest request);
    std::pair<std::string, std::string> fetchGroupPublicKey(const std::string& groupId);
    nlohmann::json removeGroupMember(const std::string& groupId, const std::string& email,
                                     const std::string& teamUserId);
    nlohmann::json removeCloudGroupMembers(const std::string& groupId, const std::string& cloudGroupId);
    nlohmann::json removeGroupMembers(const std::string& groupId, const nlohmann::json& members);

    nlohmann::json doCreateSharingGroup(const std::shared_ptr<Vault>& primary, const std::string& vaultUuid,
                                        const std::string& teamId);
    nlohmann::json addSharingGroup(const std::shared_ptr<Vault>& primary, const std::string& vaultUuid,
                                   const std::string& teamId, VaultSharingRequest& request);
    nlohmann::json shareVault(const std::shared_ptr<Vault>& primary, const std::string& vaultUuid,
                              const std::string& teamId, VaultSharingRequest request);
    nlohmann::json addMembersToGroup(const std::shared_ptr<Vault>& primary, const std::string& groupId,
                                     const VaultSharingRequest& request);
    std::pair<nlohmann::json, RecipientSecrets> prepareRecipientSecrets(const std::shared_ptr<Vault>& primary,
                                                                        const VaultSharingRequest& request,
                                                                        const std::string& ownSecret);
    std::pair<SharedVaultData, nlohmann::json> fetchDataFromServer(const std::string& groupId);
    static SharedVaultData parseVaultKeyEntry(const nlohmann::json& entry);
    static SharingPermission mergeMemberPermissions(const nlohmann::json& value);
    SharedVaultMetaMap fetchSharedVaultsMeta(const std::string& teamId);
    VaultSecretKeyData generateVaultSecretKey(const std::string& vaultUuid, const std::string& groupId,
                                              const std::string& teamId);
    std::pair<VaultSecretKeyData, nlohmann::json>
    updateVaultKey(const std::string& vaultUuid, const std::string& groupId, const std::string& teamId);

    // The members of an add-members request: each recipient once, and a
    // second time with no cloud group when the recipient list says so.
    static nlohmann::json membersFor(const VaultSharingRequest& request, const RecipientSecrets& recipients);

    static constexpr std::int32_t kHubServerType = 3;
    static constexpr std::int32_t kGroupExists = -1688;
    static constexpr std::int32_t kGroupMissing = -1693;
    static constexpr std::int32_t kVaultNotFound = -1696;

private:
    CryptoOperations& crypto();

    std::shared_ptr<IHubConnection> m_hubOwner;
    IHubConnection* m_hub;
    std::shared_ptr<CryptoOperations> m_crypto;
};

} // namespace Ovelin
