#include "account/RecoveryCommandProcessor.h"

#include "account/AccountServerApiHandler.h"
#include "account/AccountStatusUpdater.h"
#include "account/IRecoveryApi.h"
#include "account/RecoveryCommandException.h"
#include "commands/Core.h"
#include "commands/TeamManager.h"
#include "foundation/CommandException.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "foundation/RuntimeError.h"
#include "security/AccountStatus.h"
#include "security/ByteArray.h"
#include "security/Crypto.h"
#include "security/SecureSettings.h"
#include "security/SecureShare.h"
#include "url/Url.h"
#include "vault/Vault.h"
#include "vault/VaultHelper.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace Ovelin {

using json = nlohmann::json;

namespace {

// Byte layout of a vault's recovery secret: the derived key, then the SHA-256
// digest of the e-mail of the vault's user.
constexpr std::size_t kDerivedKeyLength = 99;
constexpr std::size_t kDigestLength = 32;

std::mutex& servicesMutex() {
    static std::mutex m;
    return m;
}

RecoveryCommandProcessor::Services& currentServices() {
    static RecoveryCommandProcessor::Services services;
    return services;
}

void debug(const char* context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

std::string textOf(const json& value, const char* key) {
    if (!value.is_object())
        return {};
    const auto it = value.find(key);
    return it == value.end() || it->is_null() ? std::string() : it->get<std::string>();
}

std::string lowerAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

template <class Text> Text toHex(const unsigned char* bytes, std::size_t length) {
    static const char digits[] = "0123456789abcdef";
    Text hex;
    hex.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        hex.push_back(digits[bytes[i] >> 4]);
        hex.push_back(digits[bytes[i] & 0x0f]);
    }
    return hex;
}

std::string sha256Hex(const std::string& text) {
    auto digest = Crypto::sha256(text.data(), text.size(), false);
    if (!digest || !digest->hasBytes())
        return {};
    return toHex<std::string>(digest->data, static_cast<std::size_t>(digest->length));
}

std::shared_ptr<IRecoveryApi> recoveryApi() {
    const auto s = RecoveryCommandProcessor::services();
    std::shared_ptr<IRecoveryApi> api = s.recoveryApi ? s.recoveryApi() : nullptr;
    if (!api)
        throw RuntimeError("RecoveryApiWorker not initialized.", -1797);
    return api;
}

void logRecoveryEvent(const char* name) {
    const auto s = RecoveryCommandProcessor::services();
    if (s.logRecoveryEvent)
        s.logRecoveryEvent(name);
}

[[noreturn]] void invalidLink() {
    logRecoveryEvent("recovery_link_invalid");
    throw RecoveryCommandException("Invalid link.", -1772);
}

// The vault named by the command and its vault.json ("restore_path" first).
std::pair<json, json> vaultAndMeta(const json& data) {
    const std::string vaultUuid = textOf(data, "vault_uuid");
    const std::string teamId = textOf(data, "team_id");
    const std::string restorePath = textOf(data, "restore_path");
    json meta = VaultHelper::readVaultJson(vaultUuid, teamId, restorePath);
    if (meta.is_null() || meta.empty())
        throw RecoveryCommandException("Empty last password changed meta for the vault.", -1);
    return {json{{"vault_id", vaultUuid}}, std::move(meta)};
}

// Admitting admins needs a hub that is set up for recovery.
bool recoveryReadyForAdmins(bool acceptStoredPolicy) {
    if (acceptStoredPolicy && AccountStatus::isVaultRecoveryEnabled())
        return true;
    return RecoveryCommandProcessor::ensureRecoveryReady();
}

} // namespace

void RecoveryCommandProcessor::install(Services services) {
    std::lock_guard lock(servicesMutex());
    currentServices() = std::move(services);
}

RecoveryCommandProcessor::Services RecoveryCommandProcessor::services() {
    std::lock_guard lock(servicesMutex());
    return currentServices();
}

json RecoveryCommandProcessor::processCommand(const std::string& action, const json& data) {
    try {
        if (action == "setup_first_admin")
            return processSetupFirstAdmin(data);
        if (action == "approve_admin")
            return processApproveAdmin(data);
        if (action == "approve_recovery_request")
            return processApproveRecoveryRequest(data);
        if (action == "raise_recovery_request")
            return processRaiseRecoveryRequest(data);
        if (action == "fetch_my_recovery_requests")
            return processFetchMyRecoveryRequests(data);
    } catch (const RecoveryCommandException& e) {
        return e.toJson();
    } catch (const RuntimeError& e) {
        return e.toJson();
    }
    return makeErrorResponse("Unknown action for type recovery", 0);
}

bool RecoveryCommandProcessor::ensureRecoveryReady() {
    const json answer = accountServerApi().getLatestAuxServicePolicy();
    if (!answer.is_object() || !answer.value("success", false)) {
        const json failure = answer.is_object() ? answer : json::object();
        throw RecoveryCommandException(failure.value("description", std::string()),
                                       failure.value("error_code", 0), failure.value("server_type", 0));
    }
    json hubSettings = answer.value("aux_service", json::object());
    const std::int64_t recovery =
        hubSettings.is_object() ? hubSettings.value("vault_recovery", std::int64_t{0}) : 0;
    if (recovery == 0)
        throw RecoveryCommandException("Recovery not enabled.", -1797);
    if (recovery == 2)
        throw RecoveryCommandException("Recovery already configured.", -1798);
    AccountStatusUpdater::updateAuxServicesFromJSON(hubSettings);
    const Services s = services();
    if (!s.setupHubFromPolicy || !s.setupHubFromPolicy(hubSettings))
        throw RecoveryCommandException("Recovery not enabled.", -1797);
    if (s.isHubAuthRequired && s.isHubAuthRequired())
        throw CommandException("Aux auth required.", -1884);
    return true;
}

std::shared_ptr<Vault> RecoveryCommandProcessor::firstBusinessTeamPrimaryVault() {
    SecureSettings& settings = SecureSettings::instance();
    if (!settings.isOpen())
        throw std::runtime_error("Database isn't open!");
    const auto rows = settings.database().executor_ret<std::string>(
        "SELECT team_id FROM team_accounts WHERE team_id != 'local' ORDER BY created_time ASC, rowid ASC "
        "LIMIT 1;");
    std::shared_ptr<Vault> vault =
        rows.empty() ? nullptr : Core::instance().teamManager().getPrimaryVault(rows.front());
    if (!vault)
        throw RuntimeError("First business team primary vault does not exist.", -1594);
    if (!vault->isOpen())
        throw RuntimeError("User keys cannot be fetched. DB closed.", -971);
    return vault;
}

json RecoveryCommandProcessor::processSetupFirstAdmin(const json&) {
    if (!recoveryReadyForAdmins(false))
        throw RecoveryCommandException("Unable to initialize recovery.", -1);
    auto vault = firstBusinessTeamPrimaryVault();
    const Services s = services();
    if (!s.setupUserKeys)
        throw RuntimeError("RecoveryApiWorker not initialized.", -1797);
    const json keys = s.setupUserKeys(vault);
    // Keys the hub already holds are as good as keys set up now.
    if (keys.value("success", false) || keys.value("error_code", 0) == -1599)
        return recoveryApi()->createGroup(vault, kGroupName, kGroupName);
    return keys;
}

json RecoveryCommandProcessor::processApproveAdmin(const json& data) {
    if (!recoveryReadyForAdmins(true))
        throw RecoveryCommandException("Unable to initialize recovery.", -1);
    const std::string email = textOf(data, "email");
    auto api = recoveryApi();
    const json fetched = api->fetchGroupMemberSecret(kGroupName);
    const std::string secret = textOf(fetched, "group_member_secret");
    if (secret.empty())
        return fetched;
    return api->addGroupMember(firstBusinessTeamPrimaryVault(), kGroupName, email, secret);
}

json RecoveryCommandProcessor::processRaiseRecoveryRequest(const json& data) {
    const std::string message = textOf(data, "message");
    const bool force =
        data.is_object() && data.contains("force_request") && !data.at("force_request").is_null()
            ? data.at("force_request").get<bool>()
            : false;
    const auto [vault, meta] = vaultAndMeta(data);
    return recoveryApi()->raiseRecoveryRequest(vault, meta, message, force);
}

json RecoveryCommandProcessor::processFetchMyRecoveryRequests(const json& data) {
    const auto [vault, meta] = vaultAndMeta(data);
    json answer = recoveryApi()->fetchMyRecoveryRequests(vault, meta);
    if (!answer.is_object() || !answer.value("success", false))
        logRecoveryEvent("request_failed");
    return answer;
}

json RecoveryCommandProcessor::processApproveRecoveryRequest(const json& data) {
    const std::string recoveryUuid = textOf(data, "recovery_uuid");
    const json requestedBy = data.is_object() ? data.value("requested_by", json::object()) : json::object();
    const std::string requester = lowerAscii(textOf(requestedBy, "email"));
    auto api = recoveryApi();

    const json request = api->fetchRecoveryData(recoveryUuid);
    const json keys = request.is_object() ? request.value("vault_keys_set", json::array()) : json::array();
    if (!AccountStatus::isPresent(keys))
        return request;
    const json serverRequestedBy = request.value("requested_by", json::object());
    const std::string serverRequester = lowerAscii(textOf(serverRequestedBy, "email"));
    const std::vector<std::string> history = collectOldEmails(
        serverRequestedBy.is_object() ? serverRequestedBy.value("email_history", json::array())
                                      : json::array());
    if (serverRequester != requester)
        throw RecoveryCommandException("The user is not authorized to access this link.", -1770);
    const std::string encrypted = textOf(keys.is_array() ? keys.front() : keys, "secret");

    const json memberAnswer = api->fetchGroupMemberSecret(kGroupName);
    const std::string memberSecret = textOf(memberAnswer, "group_member_secret");
    if (memberSecret.empty()) {
        debug("Ovelin::RecoveryCommandProcessor::processApproveRecoveryRequest",
              "Error while fetching encryptedWrapKeyBase64.");
        return memberAnswer;
    }
    const json groupAnswer = api->fetchGroupSecret(kGroupName);
    const std::string groupKey = textOf(groupAnswer, "group_secret_key");
    if (groupKey.empty()) {
        debug("Ovelin::RecoveryCommandProcessor::processApproveRecoveryRequest",
              "unable to fetch private group key.");
        return groupAnswer;
    }

    const Services s = services();
    std::optional<secure_string> secret;
    if (s.decryptWithGroupKey)
        secret = s.decryptWithGroupKey(encrypted, memberSecret, groupKey);
    if (!secret || secret->empty())
        throw RuntimeError("Secret key is empty", -1);
    if (secret->size() < kDerivedKeyLength)
        throw RecoveryCommandException("DerivedKey is empty.", -1);
    if (secret->size() < kDerivedKeyLength + kDigestLength)
        throw RecoveryCommandException("User's email SHA-256 is empty", -1769);
    const auto* bytes = reinterpret_cast<const unsigned char*>(secret->data());
    const std::string digest = toHex<std::string>(bytes + kDerivedKeyLength, kDigestLength);

    // The secret names the vault's user by a digest of the e-mail; a user who
    // changed address is still recognised by an earlier one.
    std::optional<std::string> matched;
    if (sha256Hex(serverRequester) != digest) {
        matched = findEmailBySha256(history, digest);
        if (!matched)
            throw RecoveryCommandException("The user is not authorized to access this link.", -1770);
    }
    const secure_string keyHex = toHex<secure_string>(bytes, kDerivedKeyLength);
    json answer = createRecoveryLink(data, keyHex);
    if (matched) {
        answer["requester_email"] = serverRequester;
        answer["email_matched_in_history"] = true;
        answer["matched_email_in_history"] = *matched;
    }
    return answer;
}

json RecoveryCommandProcessor::createRecoveryLink(const json& data, const secure_string& keyHex) {
    SecureShare share;
    std::string sealed;
    std::unique_ptr<secure_string> token;
    if (share.init(nullptr) == 0) {
        sealed = share.encrypt(std::make_unique<secure_string>(keyHex));
        token = share.secretText();
    }
    if (share.uuid().empty() || sealed.empty() || !token || token->empty())
        throw RecoveryCommandException("DerivedKeyHex encryption failed.", -1);

    const json requestedBy = data.is_object() ? data.value("requested_by", json::object()) : json::object();
    std::string name = data.is_object() ? data.value("name", std::string("vault")) : std::string("vault");
    const json upload = recoveryApi()->uploadRecoverySecret(
        share.uuid(), sealed, name, {textOf(requestedBy, "email")}, {textOf(requestedBy, "teamuser_id")},
        textOf(data, "recovery_uuid"));
    if (!upload.is_object() || !upload.value("success", false))
        return upload;
    return {{"recovery_link", std::string(kResetLinkPrefix) + std::string(token->c_str())},
            {"success", true}};
}

std::vector<std::string> RecoveryCommandProcessor::collectOldEmails(const json& history) {
    std::vector<std::string> emails;
    if (!history.is_array())
        return emails;
    for (const json& entry : history)
        emails.push_back(
            lowerAscii(entry.is_object() ? entry.value("old_email", std::string()) : std::string()));
    return emails;
}

std::optional<std::string> RecoveryCommandProcessor::findEmailBySha256(const std::vector<std::string>& emails,
                                                                       const std::string& digestHex) {
    for (const std::string& email : emails) {
        if (sha256Hex(email) == digestHex)
            return email;
    }
    return std::nullopt;
}

std::unique_ptr<secure_string> RecoveryCommandProcessor::fetchEncryptedPasswordFromServer(const json& data) {
    std::string link = textOf(data, "recovery_link");
    if (link.empty())
        throw RecoveryCommandException("Recovery link is empty.", -1);
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    link.erase(link.begin(), std::find_if_not(link.begin(), link.end(), blank));
    link.erase(std::find_if_not(link.rbegin(), link.rend(), blank).base(), link.end());

    std::string token;
    try {
        Url url(link);
        for (const Url::QueryEntry& entry : url.query()) {
            if (entry.key == "s") {
                token = entry.value;
                break;
            }
        }
    } catch (const std::exception&) {
        invalidLink();
    }
    if (token.empty())
        invalidLink();

    SecureShare share;
    if (share.init(std::make_unique<secure_string>(token.c_str())) != 0) {
        debug("Ovelin::RecoveryCommandProcessor::fetchEncryptedPasswordFromServer",
              "Error while initializing secureshare.");
        invalidLink();
    }
    const json answer = recoveryApi()->fetchSharedSecret(share.uuid());
    if (answer.is_object() && answer.value("success", false)) {
        const json result = answer.value("result", json::object());
        std::unique_ptr<secure_string> plain = share.decrypt(textOf(result, "data"));
        if (!plain || plain->empty()) {
            logRecoveryEvent("request_failed");
            throw RuntimeError("Decrypted data empty.", -1593);
        }
        return plain;
    }
    logRecoveryEvent("request_failed");
    const json failure = answer.is_object() ? answer : json::object();
    throw RecoveryCommandException(failure.value("error", std::string("Invalid link.")),
                                   failure.value("error_code", -1772), failure.value("server_type", 0));
}

} // namespace Ovelin
