#include "hub/RecoveryApiWorker.h"

#include "account/RecoveryCommandException.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "foundation/RuntimeError.h"
#include "hub/CryptoOperations.h"
#include "hub/HubReplies.h"
#include "hub/IHubConnection.h"
#include "network/HttpResponse.h"

#include <array>
#include <utility>

namespace Ovelin {

namespace {

using json = nlohmann::json;


void debugLine(const char* context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

bool succeeded(const json& reply) {
    const auto found = reply.find("success");
    return found != reply.end() && found->is_boolean() && found->get<bool>();
}

// The password metadata of a vault as the hub wants it with a request.
void addPasswordMeta(json& body, const json& meta) {
    const json time = meta.is_object() ? meta.value("last_password_changed_time", json(0)) : json(0);
    const json device = meta.is_object() ? meta.value("last_password_changing_device", json("")) : json("");
    body["secret_last_changed_time"] = time.is_number() ? time.get<std::int64_t>() : 0;
    body["secret_changing_device"] = device.is_string() ? device.get<std::string>() : std::string();
}

} // namespace

RecoveryApiWorker::RecoveryApiWorker(IHubConnection* hub, std::shared_ptr<CryptoOperations> crypto)
    : m_hub(hub), m_crypto(std::move(crypto)) {}

RecoveryApiWorker::RecoveryApiWorker(std::shared_ptr<IHubConnection> hub,
                                     std::shared_ptr<CryptoOperations> crypto)
    : m_hubOwner(std::move(hub)), m_hub(m_hubOwner.get()), m_crypto(std::move(crypto)) {}

CryptoOperations& RecoveryApiWorker::crypto() {
    if (!m_crypto)
        throw RuntimeError("CryptoOperations not initialized.", -1);
    return *m_crypto;
}

std::int32_t RecoveryApiWorker::mapHubErrorCode(const std::string& code) {
    static const std::array<std::pair<const char*, std::int32_t>, 26> codes = {{
        {"group_already_exists", -1796},
        {"group_not_exist", -1795},
        {"access_denied", -1794},
        {"member_already_exists", -1793},
        {"invalid_email", -1792},
        {"not_found", -1791},
        {"user_not_found", -1790},
        {"user_not_exist", -1789},
        {"request_already_exists", -1788},
        {"vault_not_found", -1787},
        {"vault_secret_not_found", -1786},
        {"no_admin_found", -1785},
        {"already_exists", -1784},
        {"owner_not_found", -1783},
        {"resource_not_found", -1782},
        {"invalid_uuid", -1781},
        {"invalid_recovery_uuid", -1780},
        {"unknown_error", -1779},
        {"invalid_id", -1778},
        {"email_not_found", -1777},
        {"data_deleted", -1776},
        {"max_limit_reached", -1775},
        {"secret_link_expired", -1774},
        {"team_not_matched", -1773},
        {"key_conflict", -1590},
        {"inactive_user", -1847},
    }};
    for (const auto& [text, value] : codes)
        if (code == text)
            return value;
    return -1800;
}

json RecoveryApiWorker::executeRequest(const std::string& path, const json& body) {
    if (!m_hub)
        throw RuntimeError("Ovelin Hub Data does not exist.", -1886);
    const HttpResponse response = m_hub->post(path, body.is_null() ? json::object() : body, true);
    if (response.hasError())
        return handleRequestFailure(response);
    return parseResponse(response);
}

json RecoveryApiWorker::handleRequestFailure(const HttpResponse& response) {
    const std::int32_t code = HubReplies::recordTransportFailure(*m_hub, response);
    return {{"error", response.getBody()}, {"error_code", code}, {"success", false}};
}

json RecoveryApiWorker::invalidData() {
    return HubReplies::invalidData(m_hub);
}

json RecoveryApiWorker::parseResponse(const HttpResponse& response) {
    const std::string& body = response.getBody();
    if (body.empty())
        return invalidData();
    json answer;
    try {
        answer = json::parse(body);
    } catch (const json::parse_error& e) {
        debugLine("Ovelin::RecoveryApiWorker::parseResponse", std::string("Parsing failed!!! ") + e.what());
        return invalidData();
    }
    if (m_hub)
        m_hub->markConnected();
    // A hub answer that is no object, or whose "error" or "code" has the
    // wrong type, is a type error for the caller: nothing in it can be trusted.
    if (answer.value("error", json(false)).get<bool>()) {
        HubReplies::logFailedQuery("Ovelin::RecoveryApiWorker::parseResponse", response);
        const std::string code = answer.value("code", json()).get<std::string>();
        const json description = answer.value("description", json(""));
        try {
            throw RecoveryCommandException(description.is_string() ? description.get<std::string>()
                                                                   : std::string(),
                                           mapHubErrorCode(code), kHubServerType);
        } catch (const RecoveryCommandException& e) {
            return e.toJson();
        }
    }
    answer["success"] = true;
    return answer;
}

json RecoveryApiWorker::createGroup(const std::shared_ptr<Vault>& vault, const std::string& uid,
                                    const std::string& name) {
    const GroupKeyBundle keys = crypto().generateAndStoreUserKeys(vault);
    return executeRequest("api/v1/group/add/", {{"uid", uid},
                                                {"name", name},
                                                {"group_public_key", keys.publicKey},
                                                {"group_public_key_hash", keys.publicKeyHash},
                                                {"group_private_key", keys.encryptedPrivateKey},
                                                {"group_member_secret", keys.encryptedWrapKey}});
}

json RecoveryApiWorker::setRecoveryData(const json& data) {
    json body = data.is_object() ? data : json::object();
    body["uid"] = kGroupUid;
    return executeRequest("api/v1/recovery/setdata/", body);
}

json RecoveryApiWorker::setMultipleRecoveryData(const json& data) {
    json body = data.is_object() ? data : json::object();
    body["uid"] = kGroupUid;
    return executeRequest("api/v1/recovery/setdata/multiple/", body);
}

json RecoveryApiWorker::addRecoverySecret(const RecoverySecretShare& share) {
    return executeRequest("/api/v1/sharing/add/recovery/secret/",
                          {{"uuid", share.uuid},
                           {"name", share.name},
                           {"data", share.data},
                           {"to_emails", share.toEmails},
                           {"to_emails_teamuser_ids", share.toTeamUserIds},
                           {"recovery_uuid", share.recoveryUuid},
                           {"max_usage", 100}});
}

json RecoveryApiWorker::uploadRecoverySecret(const std::string& shareUuid, const std::string& encryptedData,
                                             const std::string& name,
                                             const std::vector<std::string>& toEmails,
                                             const std::vector<std::string>& toTeamUserIds,
                                             const std::string& recoveryUuid) {
    return addRecoverySecret({toEmails, toTeamUserIds, encryptedData, shareUuid, recoveryUuid, name});
}

json RecoveryApiWorker::addGroupMember(const std::shared_ptr<Vault>& vault, const std::string& uid,
                                       const std::string& email, const std::string& ownMemberSecret) {
    EmailKeyWrapResult fetched = crypto().fetchPublicKeysForEmails(vault, {email}, ownMemberSecret);
    const auto found = fetched.wrappedKeys.find(email);
    // Without a usable key the new member could not open the group: nothing is sent.
    if (found == fetched.wrappedKeys.end())
        return CryptoOperations::keyFetchFailureResult(fetched.result);
    return executeRequest("api/v1/group/member/add/", {{"uid", uid},
                                                       {"email", email},
                                                       {"teamuser_id", found->second.first},
                                                       {"group_member_secret", found->second.second}});
}

json RecoveryApiWorker::fetchRecoveryData(const std::string& recoveryUuid) {
    return executeRequest("api/v1/recovery/fetch/data/", {{"recovery_uuid", recoveryUuid}});
}

json RecoveryApiWorker::fetchGroupMemberSecret(const std::string& uid) {
    return executeRequest("api/v1/group/member/secret/fetch/", {{"uid", uid}});
}

json RecoveryApiWorker::fetchGroupSecret(const std::string& uid) {
    return executeRequest("api/v1/group/secret/fetch/", {{"uid", uid}});
}

GroupPublicKey RecoveryApiWorker::getGroupPublicKeyHash(const std::string& uid) {
    json reply = {{"success", false}};
    try {
        reply = executeRequest("api/v1/group/key/fetch/", {{"uid", uid}});
    } catch (const CommandException& e) {
        debugLine("Ovelin::RecoveryApiWorker::getGroupPublicKeyHash", e.toJson().dump());
    } catch (const std::exception& e) {
        debugLine("Ovelin::RecoveryApiWorker::getGroupPublicKeyHash", e.what());
    }
    if (!succeeded(reply))
        return {};
    return {reply.at("group_public_key").get<std::string>(),
            reply.at("group_public_key_hash").get<std::string>()};
}

json RecoveryApiWorker::fetchUserRecoveryRequests(const json& vault, const json& passwordMeta) {
    json body = json::object();
    if (!vault.is_null() && !vault.empty())
        body["vault"] = vault;
    addPasswordMeta(body, passwordMeta);
    return executeRequest("/api/v1/recovery/request/user/", body);
}

json RecoveryApiWorker::fetchSharing(const std::string& shareUuid) {
    return executeRequest("api/v1/sharing/fetch/", {{"uuid", shareUuid}});
}

json RecoveryApiWorker::raiseRecoveryRequest(const json& vault, const json& passwordMeta,
                                             const std::string& message, bool force) {
    json body = {{"vault", vault}, {"message", message}, {"force_request", force}};
    addPasswordMeta(body, passwordMeta);
    const json iterations = passwordMeta.is_object() ? passwordMeta.value("kdf_iter", json(0)) : json(0);
    body["pbkdf2_iteration_count"] = iterations.is_number() ? iterations.get<std::int64_t>() : 0;
    return executeRequest("api/v1/recovery/request/", body);
}

} // namespace Ovelin
