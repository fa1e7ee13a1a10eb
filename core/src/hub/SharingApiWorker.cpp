#include "hub/SharingApiWorker.h"

#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "foundation/RuntimeError.h"
#include "hub/AuxServices.h"
#include "hub/CloudVaultData.h"
#include "hub/CryptoOperations.h"
#include "hub/HubReplies.h"
#include "hub/HubSharingServices.h"
#include "hub/IHubConnection.h"
#include "hub/SharingDataHandler.h"
#include "network/HttpResponse.h"
#include "security/AccountStatus.h"
#include "security/ByteArray.h"

#include <algorithm>
#include <set>
#include <string>
#include <unordered_map>

namespace Ovelin {

namespace {

using json = nlohmann::json;


void debugLine(const char* context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

std::string textOf(const json& object, const char* key) {
    if (!object.is_object())
        return {};
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool succeeded(const json& reply) {
    const auto found = reply.find("success");
    return found != reply.end() && found->is_boolean() && found->get<bool>();
}

std::int32_t errorCodeOf(const json& reply) {
    const auto found = reply.find("error_code");
    return found != reply.end() && found->is_number_integer() ? found->get<std::int32_t>() : 0;
}

// The error code of a hub "code" and the members its reply carries.
std::pair<std::int32_t, json> hubError(const std::string& code, const json& answer) {
    static const std::unordered_map<std::string, std::int32_t> codes = {
        {"member_already_exists", -1689}, {"group_not_exist", -1693}, {"vault_not_found", -1696},
        {"invalid_email", -1686},         {"not_found", -1687},       {"user_not_exist", -1694},
        {"user_not_found", -1695},        {"already_exists", -1685},  {"owner_not_found", -1684},
        {"resource_not_found", -1697},    {"key_conflict", -1590},    {"access_denied", -1692},
        {"group_already_exists", -1688},
    };
    const auto found = codes.find(code);
    const std::int32_t errorCode = found == codes.end() ? -1700 : found->second;
    json payload = json::object();
    if (code == "access_denied")
        payload["managers_list"] = answer.value("managers_list", json::array());
    else if (code == "group_already_exists")
        payload["vault_group_id"] = answer.value("vault_group_id", json(""));
    return {errorCode, payload};
}

json permissionJson(bool manager, bool readOnly, bool autofillOnly) {
    return {{"is_manager", manager}, {"is_readonly", readOnly}, {"is_autofill_only", autofillOnly}};
}

void addKeyData(json& body, const VaultSecretKeyData& key) {
    body["secret_key"] = std::string(key.secretKey.data(), key.secretKey.size());
    body["secret_key_hash"] = key.secretKeyHash;
    body["secret_last_changed_time"] = key.secretLastChangedTime;
    body["secret_changing_device"] = key.secretChangingDevice;
    body["pbkdf2_iteration_count"] = key.pbkdf2IterationCount;
}

VaultSecretKeyData keyDataOf(const VaultSecret& secret) {
    VaultSecretKeyData key;
    key.secretKey.assign(secret.secret.data(), secret.secret.size());
    key.secretKeyHash = secret.secretHash;
    key.secretChangingDevice = secret.lastPasswordChangingDevice;
    key.secretLastChangedTime = secret.lastPasswordChangedTime;
    key.pbkdf2IterationCount = secret.kdfIter;
    return key;
}

SharedVaultMeta managerRecord(const VaultSecretKeyData& key, const std::string& groupId) {
    SharedVaultMeta meta;
    meta.manager = true;
    meta.keyData = key;
    meta.vaultGroupId = groupId;
    return meta;
}

} // namespace

SharingPermission SharingPermission::fromJson(const json& value) {
    SharingPermission permission;
    permission.readOnly = value.value("is_readonly", false);
    permission.autofillOnly = value.value("is_autofill_only", false);
    permission.manager = value.value("is_manager", false);
    return permission;
}

SharingPermission SharingPermission::merge(const SharingPermission& a, const SharingPermission& b) {
    if (a.manager || b.manager)
        return {false, false, true};
    const auto readOnlyOnly = [](const SharingPermission& p) { return p.readOnly && !p.autofillOnly; };
    if (readOnlyOnly(a) || readOnlyOnly(b))
        return {true, false, false};
    const auto both = [](const SharingPermission& p) { return p.readOnly && p.autofillOnly; };
    if (both(a) || both(b))
        return {true, true, false};
    return {};
}

SharingApiWorker::SharingApiWorker(IHubConnection* hub, std::shared_ptr<CryptoOperations> crypto)
    : m_hub(hub), m_crypto(std::move(crypto)) {}

SharingApiWorker::SharingApiWorker(std::shared_ptr<IHubConnection> hub,
                                   std::shared_ptr<CryptoOperations> crypto)
    : m_hubOwner(std::move(hub)), m_hub(m_hubOwner.get()), m_crypto(std::move(crypto)) {}

CryptoOperations& SharingApiWorker::crypto() {
    if (!m_crypto)
        throw RuntimeError("CryptoOperations not initialized.", -1);
    return *m_crypto;
}

json SharingApiWorker::executeRequest(const std::string& path, const json& body) {
    if (!m_hub)
        throw RuntimeError("Ovelin Hub Data does not exist.", -1886);
    const HttpResponse response = m_hub->post(path, body.is_null() ? json::object() : body, true);
    if (response.hasError()) {
        const std::int32_t code = HubReplies::recordTransportFailure(*m_hub, response);
        return {{"error", response.getBody()}, {"error_code", code}, {"success", false}};
    }
    return parseResponse(response);
}

json SharingApiWorker::parseResponse(const HttpResponse& response) {
    const std::string& body = response.getBody();
    const auto invalid = [this] { return HubReplies::invalidData(m_hub); };
    if (body.empty())
        return invalid();
    json answer;
    try {
        answer = json::parse(body);
    } catch (const json::exception& e) {
        debugLine("Ovelin::SharingApiWorker::parseResponse", std::string("Parsing failed!!! ") + e.what());
        return invalid();
    }
    // An answer that is no object cannot carry a result.
    if (!answer.is_object())
        return invalid();
    if (m_hub)
        m_hub->markConnected();
    const json error = answer.value("error", json(false));
    if (error.is_boolean() && error.get<bool>()) {
        HubReplies::logFailedQuery("Ovelin::SharingApiWorker::parseResponse", response);
        const auto [code, payload] = hubError(textOf(answer, "code"), answer);
        return SharingCommandException(textOf(answer, "description"), code, kHubServerType, payload).toJson();
    }
    answer["success"] = true;
    return answer;
}

json SharingApiWorker::fetchVaultGroups() {
    return executeRequest("/api/v1/sharing/vault/group/", json::object());
}

json SharingApiWorker::fetchGroupMembers(const std::string& groupId) {
    json reply = executeRequest("/api/v1/sharing/vault/group/members/", {{"vault_group_id", groupId}});
    if (!succeeded(reply)) {
        const std::int32_t code = errorCodeOf(reply);
        // A group or vault the hub no longer knows has no members to show.
        if (code == kGroupMissing || code == kVaultNotFound)
            return {{"success", true}};
    }
    return reply;
}

json SharingApiWorker::fetchVaultGroupId(VaultSharingRequest request) {
    return executeRequest("api/v1/sharing/vault/group/id/", {{"vault", request.vault}});
}

std::pair<std::string, std::string> SharingApiWorker::fetchGroupPublicKey(const std::string& groupId) {
    const json reply = executeRequest("api/v1/sharing/vault/group/key/fetch/", {{"vault_group_id", groupId}});
    if (!succeeded(reply))
        return {};
    return {textOf(reply, "group_public_key"), textOf(reply, "group_public_key_hash")};
}

json SharingApiWorker::removeGroupMember(const std::string& groupId, const std::string& email,
                                         const std::string& teamUserId) {
    return executeRequest("api/v1/sharing/vault/group/member/remove/",
                          {{"email", email}, {"teamuser_id", teamUserId}, {"vault_group_id", groupId}});
}

json SharingApiWorker::removeCloudGroupMembers(const std::string& groupId, const std::string& cloudGroupId) {
    return executeRequest("api/v1/sharing/vault/cloud/group/members/remove/",
                          {{"vault_group_id", groupId}, {"cloud_group_ids", json::array({cloudGroupId})}});
}

json SharingApiWorker::removeGroupMembers(const std::string& groupId, const json& members) {
    const json list = members.is_object() ? members.value("members", json::array()) : json::array();
    return executeRequest("api/v1/sharing/vault/group/members/remove/",
                          {{"vault_group_id", groupId}, {"members", list}});
}

// ---- groups, members and keys ---------------------------------------------------

json SharingApiWorker::doCreateSharingGroup(const std::shared_ptr<Vault>& primary,
                                            const std::string& vaultUuid, const std::string& teamId) {
    const json data = CloudVaultData::cloudVaultDataObject(teamId, vaultUuid);
    if (data.is_null() || data.empty())
        return {{"success", false}};
    VaultSharingRequest request;
    request.vault = data;
    request.name = textOf(data, "name");
    request.isManager = true;
    try {
        json reply = addSharingGroup(primary, vaultUuid, teamId, request);
        if (succeeded(reply))
            SharingDataHandler::instance().addSharedVaultInfo(
                vaultUuid, teamId, managerRecord(request.keyData, textOf(reply, "vault_group_id")));
        return reply;
    } catch (const std::exception& e) {
        debugLine("Ovelin::SharingApiWorker::doCreateSharingGroup",
                  std::string("Sharing group not created. Exception occured. ") + e.what() + " " + vaultUuid);
        return {{"success", false}};
    }
}

json SharingApiWorker::addSharingGroup(const std::shared_ptr<Vault>& primary, const std::string& vaultUuid,
                                       const std::string& teamId, VaultSharingRequest& request) {
    // Only the vault's creator may make its group.
    if (!AccountStatus::isKnownEmail(textOf(request.vault, "creator_email"), teamId))
        throw CommandException("Creator email and current user mismatch!!", -1);
    const GroupKeyBundle keys = crypto().generateAndStoreUserKeys(primary);
    request.keyData = keyDataOf(crypto().generateSecretForVP(vaultUuid, teamId, keys.publicKey, false, ""));
    if (request.keyData.secretKey.empty())
        throw CommandException("Error in generating secret Key", -1);
    json body = {{"group_public_key", keys.publicKey},
                 {"group_public_key_hash", keys.publicKeyHash},
                 {"group_private_key", keys.encryptedPrivateKey},
                 {"group_member_secret", keys.encryptedWrapKey},
                 {"vault", request.vault},
                 {"name", request.name},
                 {"member_permission", permissionJson(true, false, false)}};
    addKeyData(body, request.keyData);
    return executeRequest("api/v1/sharing/vault/group/add/", body);
}

json SharingApiWorker::shareVault(const std::shared_ptr<Vault>& primary, const std::string& vaultUuid,
                                  const std::string& teamId, VaultSharingRequest request) {
    AuxServices& services = AuxServices::instance();
    if (services.isUserKeysConflict()) {
        const json keys = services.setupUserKeys(primary, false);
        if (!succeeded(keys) && errorCodeOf(keys) != -1599)
            return keys;
    }
    std::string groupId = SharingDataHandler::instance().vaultGroupId(vaultUuid, teamId);
    if (groupId.empty()) {
        const json reply = addSharingGroup(primary, vaultUuid, teamId, request);
        if (!succeeded(reply) && errorCodeOf(reply) != kGroupExists)
            return reply;
        groupId = textOf(reply, "vault_group_id");
        SharingDataHandler::instance().addSharedVaultInfo(vaultUuid, teamId,
                                                          managerRecord(request.keyData, groupId));
    }
    return addMembersToGroup(primary, groupId, request);
}

json SharingApiWorker::membersFor(const VaultSharingRequest& request, const RecipientSecrets& recipients) {
    json members = json::array();
    for (const auto& [email, secret] : recipients) {
        const auto cloud = request.cloudGroupMembers.find(email);
        const bool hasCloudGroup = cloud != request.cloudGroupMembers.end();
        json entry = {{"email", email},
                      {"teamuser_id", secret.first},
                      {"group_member_secret", secret.second},
                      {"cloud_group_info", hasCloudGroup ? cloud->second : json::array()}};
        members.push_back(entry);
        const auto occurrences =
            std::count(request.recipientEmails.begin(), request.recipientEmails.end(), email);
        // A recipient named both directly and through a cloud group keeps a
        // direct membership beside the cloud group's.
        if ((hasCloudGroup && occurrences > 1) || (!hasCloudGroup && occurrences == 1)) {
            entry["cloud_group_info"] = json::array();
            members.push_back(entry);
        }
    }
    return members;
}

json SharingApiWorker::addMembersToGroup(const std::shared_ptr<Vault>& primary, const std::string& groupId,
                                         const VaultSharingRequest& request) {
    const json secretReply =
        executeRequest("api/v1/sharing/vault/group/member/secret/fetch/", {{"vault_group_id", groupId}});
    if (!succeeded(secretReply))
        return secretReply;
    const auto [prepared, recipients] =
        prepareRecipientSecrets(primary, request, textOf(secretReply, "group_member_secret"));
    if (!succeeded(prepared))
        return prepared;
    json teamUserIds = json::object();
    for (const auto& [email, secret] : recipients)
        teamUserIds[email] = secret.first;
    json reply = executeRequest("/api/v1/sharing/vault/group/members/add/",
                                {{"members", membersFor(request, recipients)},
                                 {"vault_group_id", groupId},
                                 {"member_permission", permissionJson(request.isManager, request.isReadOnly,
                                                                      request.isAutofillOnly)}});
    if (!succeeded(reply))
        return reply;
    std::set<std::string> emails;
    for (const char* list : {"added_emails", "updated_emails", "already_exist_emails"}) {
        const json values = reply.value(list, json::array());
        for (const json& value : values)
            if (value.is_string())
                emails.insert(value.get<std::string>());
    }
    json recipientList = json::array();
    for (const std::string& email : emails)
        recipientList.push_back({{"email", email}, {"teamuser_id", teamUserIds.value(email, std::string())}});
    reply["recipients"] = recipientList;
    return reply;
}

std::pair<json, SharingApiWorker::RecipientSecrets>
SharingApiWorker::prepareRecipientSecrets(const std::shared_ptr<Vault>& primary,
                                          const VaultSharingRequest& request, const std::string& ownSecret) {
    EmailKeyWrapResult fetched =
        crypto().fetchPublicKeysForEmails(primary, request.recipientEmails, ownSecret);
    for (const char* list :
         {"emails_without_key", "invalid_emails", "conflicted_emails", "inactive_emails"}) {
        if (!fetched.result.value(list, json::array()).empty())
            return {CryptoOperations::keyFetchFailureResult(fetched.result), {}};
    }
    return {{{"success", true}}, std::move(fetched.wrappedKeys)};
}

std::pair<SharedVaultData, json> SharingApiWorker::fetchDataFromServer(const std::string& groupId) {
    const json keyReply = executeRequest("api/v1/sharing/vault/key/fetch/", {{"vault_group_id", groupId}});
    if (!succeeded(keyReply))
        return {SharedVaultData(), keyReply};
    SharedVaultData data = parseVaultKeyEntry(keyReply.value("vault_key", json::object()));
    const json secretReply =
        executeRequest("api/v1/sharing/vault/group/secret/fetch/", {{"vault_group_id", groupId}});
    const std::string groupSecret = textOf(secretReply, "group_secret_key");
    const std::string memberSecret = textOf(secretReply, "group_member_secret");
    if (groupSecret.empty() || memberSecret.empty()) {
        debugLine("Ovelin::SharingApiWorker::fetchDataFromServer", "unable to fetch private group key.");
        return {SharedVaultData(), secretReply};
    }
    const std::string sealed(data.meta.keyData.secretKey.data(), data.meta.keyData.secretKey.size());
    const std::optional<secure_string> plain =
        crypto().decryptWithGroupKey(sealed, memberSecret, groupSecret);
    if (!plain)
        throw RuntimeError("Vault key decryption failed.", -1593);
    static const char* digits = "0123456789abcdef";
    data.vaultPassword.clear();
    data.vaultPassword.reserve(plain->size() * 2);
    for (const char c : *plain) {
        const auto byte = static_cast<unsigned char>(c);
        data.vaultPassword.push_back(digits[byte >> 4]);
        data.vaultPassword.push_back(digits[byte & 0x0f]);
    }
    return {std::move(data), {{"success", true}}};
}

SharingPermission SharingApiWorker::mergeMemberPermissions(const json& value) {
    SharingPermission result;
    if (value.is_null())
        return result;
    if (!value.is_array() && !value.is_object())
        throw json::type_error::create(302, std::string("type must be array, but is ") + value.type_name(),
                                       &value);
    for (const json& element : value) {
        if (!element.is_object())
            throw json::type_error::create(
                302, std::string("type must be object, but is ") + element.type_name(), &element);
        result = SharingPermission::merge(SharingPermission::fromJson(element), result);
    }
    return result;
}

SharedVaultData SharingApiWorker::parseVaultKeyEntry(const json& entry) {
    SharedVaultData data;
    const json& vault = entry.at("vault");
    data.vaultId = vault.at("vault_id").get<std::string>();
    data.cloud = vault.at("cloud").get<std::string>();
    const json& location = vault.at("vault_location_path");
    data.folderId = location.at("folder_id").get<std::string>();
    data.driveId = location.at("drive_id").get<std::string>();
    if (data.driveId.empty())
        data.driveId = location.value("shared_drive_id", std::string());
    data.siteId = location.value("site_id", std::string());
    data.msTeamId = location.value("ms_team_id", std::string());
    data.channelId = location.value("channel_id", std::string());
    data.path = location.value("path", std::string());
    data.webUrl = location.value("web_url", std::string());
    data.vaultSpace = location.value("vault_space", std::string());
    const json& creator = vault.at("creator");
    data.creatorEmail = creator.at("email").get<std::string>();
    data.createdDate = creator.at("created_date").get<std::string>();
    data.modifiedDate = creator.at("modified_date").get<std::string>();
    data.organization = creator.at("organization").get<std::string>();
    const SharingPermission permission =
        mergeMemberPermissions(entry.value("member_permission", json::array()));
    data.meta.readOnly = permission.readOnly;
    data.meta.autofillOnly = permission.autofillOnly;
    data.meta.manager = permission.manager;
    const std::string secret = entry.at("secret_key").get<std::string>();
    data.meta.keyData.secretKey.assign(secret.data(), secret.size());
    data.meta.keyData.secretKeyHash = entry.at("secret_key_hash").get<std::string>();
    data.meta.keyData.secretLastChangedTime =
        static_cast<std::uint64_t>(std::stoll(entry.at("secret_last_changed_time").get<std::string>()));
    data.meta.vaultGroupId = entry.at("vault_group_id").get<std::string>();
    return data;
}

SharedVaultMetaMap SharingApiWorker::fetchSharedVaultsMeta(const std::string& teamId) {
    const json reply = executeRequest("/api/v1/sharing/user/vault/key/", json::object());
    if (!succeeded(reply))
        throw SharingCommandException("Error occured while fetching vaults data.", errorCodeOf(reply), 0,
                                      json::object());
    SharedVaultMetaMap result;
    for (const json& entry : reply.value("vault_key", json::array())) {
        SharedVaultData data = parseVaultKeyEntry(entry);
        data.meta.isShared = !AccountStatus::isKnownEmail(data.creatorEmail, teamId);
        result[data.vaultId] = std::move(data.meta);
    }
    return result;
}

VaultSecretKeyData SharingApiWorker::generateVaultSecretKey(const std::string& vaultUuid,
                                                            const std::string& groupId,
                                                            const std::string& teamId) {
    const auto [publicKey, hash] = fetchGroupPublicKey(groupId);
    if (publicKey.empty())
        throw CommandException("Group public key fetching failed", -1);
    VaultSecretKeyData key = keyDataOf(crypto().generateSecretForVP(vaultUuid, teamId, publicKey, false, ""));
    if (key.secretKey.empty())
        throw CommandException("Error in generating secret Key", -1);
    return key;
}

std::pair<VaultSecretKeyData, json> SharingApiWorker::updateVaultKey(const std::string& vaultUuid,
                                                                     const std::string& groupId,
                                                                     const std::string& teamId) {
    VaultSecretKeyData key = generateVaultSecretKey(vaultUuid, groupId, teamId);
    json body = {{"vault_group_id", groupId}};
    addKeyData(body, key);
    json reply = executeRequest("/api/v1/sharing/vault/key/update/", body);
    return {std::move(key), std::move(reply)};
}

} // namespace Ovelin
