#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace Ovelin {

class Vault;

// The organisation hub's recovery interface. Every answer is the hub's JSON
// with "success" and, on failure, "error_code" and "error".
class IRecoveryApi {
public:
    virtual ~IRecoveryApi() = default;

    virtual nlohmann::json createGroup(const std::shared_ptr<Vault>& vault, const std::string& groupName,
                                       const std::string& secondName) = 0;
    virtual nlohmann::json addGroupMember(const std::shared_ptr<Vault>& vault, const std::string& groupName,
                                          const std::string& email, const std::string& memberSecret) = 0;
    // Answer with "group_secret_key".
    virtual nlohmann::json fetchGroupSecret(const std::string& groupName) = 0;
    // Answer with "group_member_secret".
    virtual nlohmann::json fetchGroupMemberSecret(const std::string& groupName) = 0;
    virtual nlohmann::json raiseRecoveryRequest(const nlohmann::json& vault, const nlohmann::json& meta,
                                                const std::string& message, bool force) = 0;
    virtual nlohmann::json fetchMyRecoveryRequests(const nlohmann::json& vault,
                                                   const nlohmann::json& meta) = 0;
    // Answer with "vault_keys_set" and "requested_by".
    virtual nlohmann::json fetchRecoveryData(const std::string& recoveryUuid) = 0;
    virtual nlohmann::json uploadRecoverySecret(const std::string& shareUuid,
                                                const std::string& encryptedData, const std::string& name,
                                                const std::vector<std::string>& toEmails,
                                                const std::vector<std::string>& toTeamUserIds,
                                                const std::string& recoveryUuid) = 0;
    // Answer whose "result" object carries "data".
    virtual nlohmann::json fetchSharedSecret(const std::string& shareUuid) = 0;
};

} // namespace Ovelin
