#pragma once

#include "account/IRecoveryApi.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Ovelin {

class CryptoOperations;
class HttpResponse;
class IHubConnection;
class Vault;

// One answer to a recovery request: the recovery secret sealed for the
// requester and the people it goes to.
struct RecoverySecretShare {
    std::vector<std::string> toEmails;
    std::vector<std::string> toTeamUserIds;
    std::string data;
    std::string uuid;
    std::string recoveryUuid;
    std::string name;
};

// The recovery group's public key and its hash; both empty when the hub did
// not hand them out.
struct GroupPublicKey {
    std::string publicKey;
    std::string publicKeyHash;
};

// The client of the hub's account-recovery and recovery-group endpoints. Each
// operation is one authenticated POST on the caller's thread; the answer is
// the hub's JSON with "success" true, or a failure reply with "error_code".
// Hub-side failures never throw; failures while building a request (no hub
// data, no token, key generation) do. Keeps no state between requests.
class RecoveryApiWorker : public IRecoveryApi {
public:
    RecoveryApiWorker(IHubConnection* hub, std::shared_ptr<CryptoOperations> crypto);
    // Keeps the hub connection alive for as long as the worker lives.
    RecoveryApiWorker(std::shared_ptr<IHubConnection> hub, std::shared_ptr<CryptoOperations> crypto);

    nlohmann::json createGroup(const std::shared_ptr<Vault>& vault, const std::string& uid,
                               const std::string& name) override;
    nlohmann::json setRecoveryData(const nlohmann::json& data);
    nlohmann::json setMultipleRecoveryData(const nlohmann::json& data);
    nlohmann::json addRecoverySecret(const RecoverySecretShare& share);
    nlohmann::json addGroupMember(const std::shared_ptr<Vault>& vault, const std::string& uid,
                                  const std::string& email, const std::string& ownMemberSecret) override;
    nlohmann::json fetchRecoveryData(const std::string& recoveryUuid) override;
    nlohmann::json fetchGroupMemberSecret(const std::string& uid) override;
    nlohmann::json fetchGroupSecret(const std::string& uid) override;
    GroupPublicKey getGroupPublicKeyHash(const std::string& uid);
    nlohmann::json fetchUserRecoveryRequests(const nlohmann::json& vault, const nlohmann::json& passwordMeta);
    nlohmann::json fetchSharing(const std::string& shareUuid);
    nlohmann::json raiseRecoveryRequest(const nlohmann::json& vault, const nlohmann::json& passwordMeta,
                                        const std::string& message, bool force) override;

    // The command processor's names for the same requests.
    nlohmann::json fetchMyRecoveryRequests(const nlohmann::json& vault, const nlohmann::json& meta) override {
        return fetchUserRecoveryRequests(vault, meta);
    }
    nlohmann::json uploadRecoverySecret(const std::string& shareUuid, const std::string& encryptedData,
                                        const std::string& name, const std::vector<std::string>& toEmails,
                                        const std::vector<std::string>& toTeamUserIds,
                                        const std::string& recoveryUuid) override;
    nlohmann::json fetchSharedSecret(const std::string& shareUuid) override {
        return fetchSharing(shareUuid);
    }

    nlohmann::json executeRequest(const std::string& path, const nlohmann::json& body);
    nlohmann::json handleRequestFailure(const HttpResponse& response);
    nlohmann::json parseResponse(const HttpResponse& response);

    // The error code of a hub error "code" text.
    static std::int32_t mapHubErrorCode(const std::string& code);

    static constexpr std::int32_t kHubServerType = 3;
    static constexpr const char* kGroupUid = "recovery";

private:
    CryptoOperations& crypto();
    nlohmann::json invalidData();

    std::shared_ptr<IHubConnection> m_hubOwner;
    IHubConnection* m_hub;
    std::shared_ptr<CryptoOperations> m_crypto;
};

} // namespace Ovelin
