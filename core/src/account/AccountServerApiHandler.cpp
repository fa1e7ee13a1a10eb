#include "account/AccountServerApiHandler.h"

#include "commands/entities/EntityServices.h"
#include "foundation/AccountServer.h"
#include "foundation/CommandException.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "network/HttpClient.h"
#include "security/AccountStatus.h"
#include "security/AuthManager.h"
#include "security/JsonUtils.h"
#include "security/SecureSettings.h"
#include "utils/DateUtils.h"

#include <algorithm>
#include <map>
#include <optional>

namespace Ovelin {

namespace {

void debug(const char* context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

std::string text(const nlohmann::json& data, const char* key) {
    return data.is_object() && data.contains(key) && !data.at(key).is_null() ? data.at(key).get<std::string>()
                                                                            : std::string();
}

bool flag(const nlohmann::json& data, const char* key) {
    return data.is_object() && data.contains(key) && !data.at(key).is_null() ? data.at(key).get<bool>() : false;
}

struct ServerError {
    const char* code;
    int errorCode;
};

constexpr ServerError kServerErrors[] = {
    {"email_invalid", -1898},       {"email_notregistered", -1897}, {"account_not_found", -1896},
    {"query_blocked", -1895},       {"otp_invalid", -1894},         {"recovery_not_allowed", -1888},
    {"aux_server_not_connected", -1886}, {"not_found", -1883},      {"member_not_found", -1882},
    {"team_account_not_found", -1881}, {"invalid_parameters", -1879}, {"missing_parameters", -1878},
};

std::string lowerAscii(std::string value) {
    for (char& c : value)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return value;
}

bool emptyValue(const nlohmann::json& parsed, const char* key) {
    if (!parsed.contains(key))
        return true;
    const nlohmann::json& value = parsed.at(key);
    return value.is_null() || ((value.is_array() || value.is_object()) && value.empty());
}

// Identical certificate-failure events are recorded at most once an hour.
bool firstSslEventWithinHour(const std::string& url) {
    static std::mutex mutex;
    static std::map<std::string, std::int64_t> last;
    std::lock_guard lock(mutex);
    const auto now = static_cast<std::int64_t>(currentTimeSeconds());
    auto& at = last[url];
    if (at != 0 && now - at < 3600)
        return false;
    at = now;
    return true;
}

std::mutex& migrationLock() {
    static std::mutex lock;
    return lock;
}

} // namespace

void AccountServerApiHandler::setHubSignIn(HubSignIn hub) {
    std::lock_guard lock(m_mutex);
    m_hub = std::move(hub);
}

void AccountServerApiHandler::setTransport(Transport transport) {
    std::lock_guard lock(m_mutex);
    m_transport = std::move(transport);
}

HttpResponse AccountServerApiHandler::send(const HttpRequest& request) const {
    Transport transport;
    {
        std::lock_guard lock(m_mutex);
        transport = m_transport;
    }
    return transport ? transport(request) : HttpClient::performQuery(request);
}

bool AccountServerApiHandler::hasClient() const {
    const AuthID id = accountServerSdk().authID();
    return !id.account.empty() && authManager().hasAuth(id);
}

void AccountServerApiHandler::resetClient() {
    accountServerSdk().setAuthID(AuthID(), std::string());
}

OvelinServerSDK& AccountServerApiHandler::client() const {
    if (!hasClient())
        throw std::bad_optional_access();
    return accountServerSdk();
}

// ---- judging ------------------------------------------------------------------------

nlohmann::json AccountServerApiHandler::parseError(const HttpResponse& response, const std::string& url) {
    const int code = response.getStatusCode();
    debug("Ovelin::AccountServerApiHandler::parseError", std::to_string(code));
    if ((code == 60 || code == 90) && firstSslEventWithinHour(url))
        EntityServices::logAuditEvent("user", "ssl_validation_failed", {{"url", url}});
    return {{"server_type", 2}, {"error_code", code}, {"description", response.getBody()}, {"success", false}};
}

nlohmann::json AccountServerApiHandler::parseResponse(const HttpResponse& response, const std::string& url) {
    const std::string body = response.getBody();
    if (body.empty())
        return nlohmann::json::object();
    nlohmann::json parsed = nlohmann::json::object();
    try {
        parsed = nlohmann::json::parse(body);
        nlohmann::json shown = parsed;
        if (shown.is_object()) {
            shown.erase("token");
            shown.erase("aux_code");
        }
        debug("Ovelin::AccountServerApiHandler::parseResponse", shown.dump());
        if (parsed.is_object() && parsed.value("error", false)) {
            if (Logger::isLevelEnabled(LogLevel::Info))
                LogMessage(LogLevel::Info, "Ovelin::AccountServerApiHandler::parseResponse")
                    .append("Account server query failed.")
                    .append("  Endpoint : ")
                    .append(url)
                    .append("  Response : ")
                    .append(shown.dump());
            if (!parsed.contains("code")) {
                parsed["success"] = false;
                return parsed;
            }
            const std::string code = parsed.at("code").get<std::string>();
            nlohmann::json answer{{"description", text(parsed, "description")}, {"success", false}};
            int errorCode = -1899;
            for (const auto& entry : kServerErrors)
                if (code == entry.code)
                    errorCode = entry.errorCode;
            answer["error_code"] = errorCode;
            if (code == "query_blocked")
                answer["block_interval_minutes"] = parsed.value("block_interval_minutes", 1);
            if (code == "team_account_not_found") {
                answer["team_name"] = text(parsed, "team_name");
                answer["team_slug"] = text(parsed, "team_slug");
            }
            return answer;
        }
        if (!parsed.is_object())
            throw std::runtime_error("the answer is not an object");
        parsed["success"] = true;
        return parsed;
    } catch (const std::exception& e) {
        debug("Ovelin::AccountServerApiHandler::parseResponse", e.what());
        if (!parsed.is_object())
            parsed = nlohmann::json::object();
        parsed["success"] = false;
        return parsed;
    }
}

nlohmann::json AccountServerApiHandler::judge(const HttpRequest& request) {
    const HttpResponse response = send(request);
    return response.hasError() ? parseError(response, request.getUrl()) : parseResponse(response, request.getUrl());
}

nlohmann::json AccountServerApiHandler::parseTeamMembersResponse(const HttpResponse& response, const std::string& url) {
    nlohmann::json result{{"users", nlohmann::json::array()}};
    const nlohmann::json judged = parseResponse(response, url);
    if (judged.value("success", false) || judged.value("error_code", 0) == -1882) {
        const std::string own = lowerAscii(AccountStatus::email());
        if (judged.contains("data"))
            for (const auto& element : judged.at("data")) {
                const std::string email = element.at("user_email").get<std::string>();
                if (lowerAscii(email) == own)
                    continue;
                result["users"].push_back(
                    {{"displayName", element.at("user_name").get<std::string>()}, {"mail", email}});
            }
        result["success"] = true;
        return result;
    }
    return judged;
}

nlohmann::json AccountServerApiHandler::parseTeamAPIResponse(const HttpResponse& response) {
    const std::string body = response.getBody();
    if (body.empty())
        return nlohmann::json::object();
    nlohmann::json parsed = nlohmann::json::object();
    try {
        parsed = nlohmann::json::parse(body);
        if (!parsed.is_object())
            throw std::runtime_error("the answer is not an object");
        const std::string code = text(parsed, "code");
        if (code == "success") {
            parsed["success"] = emptyValue(parsed, "inactive_user") && emptyValue(parsed, "user_not_found");
            return parsed;
        }
        const int errorCode = code == "invalid_team" ? -1849 : code == "team_not_active" ? -1848 : -1850;
        return {{"error_code", errorCode},
                {"description", text(parsed, "description")},
                {"code", code},
                {"error", true},
                {"success", false}};
    } catch (const std::exception& e) {
        debug("parseTeamAPIResponse", e.what());
        if (!parsed.is_object())
            parsed = nlohmann::json::object();
        parsed["success"] = false;
        return parsed;
    }
}

// ---- sign-in --------------------------------------------------------------------------

nlohmann::json AccountServerApiHandler::storeSignInResult(const nlohmann::json& answer, const std::string& email,
                                                          bool hubAuthRequired, bool changeEmail) {
    SecureSettings& settings = SecureSettings::instance();
    const nlohmann::json token = answer.contains("token") ? answer.at("token") : nlohmann::json::object();
    settings.setValueForKey("ACCOUNT_EMAIL", email);
    if (changeEmail) {
        const secure_string previous = settings.getSecureValueForKey(AuthManager::kAccountAuthInfoKey, "{}");
        auto [json, ok] = JsonUtils::parseSecureJson(previous);
        const secure_string compact = ok ? secure_string(json.dump().c_str()) : secure_string("{}");
        settings.setSecureValueForKey("ACCOUNT_AUTH_FOR_CHANGE_EMAIL", compact);
    }
    const AuthID id(kAccountServerRemoteId, email);
    if (!authManager().updateServerAuthTokens(id, JsonUtils::toSecureJson(token), true))
        throw CommandException("Error occurred while updating the latest authentication tokens.", -956);
    resetClient();
    accountServerSdk().setAuthID(id, accountServerBaseUrl());

    const bool hasAuxCode = answer.is_object() && answer.contains("aux_code") && answer.at("aux_code").is_object() &&
                            !answer.at("aux_code").empty();
    HubSignIn hub;
    {
        std::lock_guard lock(m_mutex);
        hub = m_hub;
    }
    if (hubAuthRequired) {
        if (hasAuxCode && hub.signInNow)
            return hub.signInNow(answer, email);
        if (hub.setAuthRequired)
            hub.setAuthRequired(false);
        throw CommandException("Ovelin hub is not configured!", -1886);
    }
    const bool validSession = hub.hasValidSession && hub.hasValidSession();
    if (!validSession && hasAuxCode && hub.signInInBackground)
        hub.signInInBackground(answer, email);
    return {{"success", true}};
}

nlohmann::json AccountServerApiHandler::signInJudged(const HttpRequest& request, const std::string& email,
                                                     bool hubAuthRequired, bool changeEmail) {
    const nlohmann::json judged = judge(request);
    // An empty answer carries no "success": reading it fails as the type error it is.
    if (!judged.at("success").get<bool>())
        return judged;
    return storeSignInResult(judged, email, hubAuthRequired, changeEmail);
}

nlohmann::json AccountServerApiHandler::signIn(const nlohmann::json& data) {
    SignInRequest request{text(data, "email"),          flag(data, "registered"), flag(data, "business_registration"),
                          flag(data, "alphanum_otp"),   flag(data, "password_recovery"),
                          flag(data, "aux_auth_otp_request"), text(data, "team_slug")};
    const nlohmann::json judged = judge(OvelinServerSDK::signInReq(request));
    (void)judged.at("success").get<bool>();
    return judged;
}

nlohmann::json AccountServerApiHandler::verifyOtp(const nlohmann::json& data) {
    OtpVerificationRequest request{text(data, "first_name"), text(data, "last_name"), text(data, "email"),
                                   text(data, "name"),       text(data, "otp"),       flag(data, "change_email"),
                                   flag(data, "password_recovery"), text(data, "team_slug"),
                                   flag(data, "is_mdm_device")};
    return signInJudged(OvelinServerSDK::verifyOtpReq(request), request.email, flag(data, "hub_auth_required"),
                        request.changeEmail);
}

nlohmann::json AccountServerApiHandler::signInWithApple(const nlohmann::json& data) {
    SocialSignInRequest request{text(data, "userid"),    text(data, "email"),        text(data, "name"),
                                text(data, "authtoken"), flag(data, "change_email"), flag(data, "registered")};
    return signInJudged(OvelinServerSDK::signInWithAppleReq(request), request.email, false, request.changeEmail);
}

nlohmann::json AccountServerApiHandler::signInWithGoogle(const nlohmann::json& data) {
    SocialSignInRequest request{text(data, "userid"),    text(data, "email"),        text(data, "name"),
                                text(data, "authtoken"), flag(data, "change_email"), flag(data, "registered")};
    return signInJudged(OvelinServerSDK::signInWithGoogleReq(request), request.email, false, request.changeEmail);
}

nlohmann::json AccountServerApiHandler::migrateToOAuthTokens() {
    const HttpRequest request = OvelinServerSDK::authUpdateReq();
    const HttpResponse response = send(request);
    SecureSettings& settings = SecureSettings::instance();
    if (response.getStatusCode() == 401 || response.getStatusCode() == 403) {
        settings.removeValueForKey("ACCOUNT_AUTH_TOKEN");
        return {{"success", false}};
    }
    if (response.hasError())
        return parseError(response, request.getUrl());
    const nlohmann::json judged = parseResponse(response, request.getUrl());
    if (!judged.value("success", false))
        return judged;
    const std::string email = AccountStatus::email();
    if (email.empty())
        return {{"success", false}};
    const nlohmann::json token = judged.contains("token") ? judged.at("token") : nlohmann::json::object();
    const AuthID id(kAccountServerRemoteId, email);
    const bool updated = authManager().updateServerAuthTokens(id, JsonUtils::toSecureJson(token), true);
    if (updated) {
        settings.removeValueForKey("ACCOUNT_AUTH_TOKEN");
        resetClient();
        accountServerSdk().setAuthID(id, accountServerBaseUrl());
    }
    return {{"success", updated}};
}

bool AccountServerApiHandler::ensureOAuthTokensMigrated() {
    SecureSettings& settings = SecureSettings::instance();
    auto pending = [&] {
        const secure_string info = settings.getSecureValueForKey(AuthManager::kAccountAuthInfoKey, "");
        const secure_string legacy = settings.getSecureValueForKey("ACCOUNT_AUTH_TOKEN", "");
        return !legacy.empty() && info.empty();
    };
    if (!pending())
        return true;
    std::lock_guard lock(migrationLock());
    if (!pending())
        return true;
    return migrateToOAuthTokens().value("success", false);
}

// ---- account operations -------------------------------------------------------------------

nlohmann::json AccountServerApiHandler::checkDeleteEligibility() {
    return judge(client().checkDeleteEligibilityReq());
}

nlohmann::json AccountServerApiHandler::deleteAccount() {
    return judge(client().deleteAccountReq());
}

nlohmann::json AccountServerApiHandler::fetchAccountDetails() {
    return judge(client().accountDetailsReq());
}

nlohmann::json AccountServerApiHandler::updateUserPreferences(const nlohmann::json& preferences) {
    return judge(client().updateUserPreferencesReq(preferences));
}

nlohmann::json AccountServerApiHandler::addConnectToCloudEvent(const nlohmann::json& data) {
    const std::string event = data.at("event").get<std::string>();
    return judge(client().addConnectToCloudEventReq(event));
}

nlohmann::json AccountServerApiHandler::fetchSettings() {
    return judge(client().settingsReq());
}

nlohmann::json AccountServerApiHandler::fetchPasswordRule() {
    return judge(client().passwordRuleReq());
}

nlohmann::json AccountServerApiHandler::updateAddonCloudScopes(const nlohmann::json& data) {
    const std::vector<std::string> scopes = data.is_object() && data.contains("addon_scopes")
                                                ? data.at("addon_scopes").get<std::vector<std::string>>()
                                                : std::vector<std::string>();
    return judge(client().updateAddonCloudScopesReq(scopes));
}

nlohmann::json AccountServerApiHandler::updateBusinessUserProfile(const nlohmann::json& profile) {
    return judge(client().updateBusinessUserProfileReq(profile));
}

nlohmann::json AccountServerApiHandler::fetchServerTime() {
    return judge(OvelinServerSDK::serverTimeReq());
}

nlohmann::json AccountServerApiHandler::getLatestAuxServicePolicy() {
    return judge(client().getLatestAuxServicePolicyReq());
}

nlohmann::json AccountServerApiHandler::fetchMemberEmails(const std::set<std::string>& memberIds) {
    return judge(client().fetchMemberEmailsReq(memberIds));
}

nlohmann::json AccountServerApiHandler::searchTeamMembers(const std::string& searchValue) {
    const HttpRequest request = client().searchTeamMembers(searchValue);
    const HttpResponse response = send(request);
    return response.hasError() ? parseError(response, request.getUrl())
                               : parseTeamMembersResponse(response, request.getUrl());
}

nlohmann::json AccountServerApiHandler::validateTeamEmails(const std::vector<std::string>& emails) {
    const HttpRequest request = client().validateTeamEmailsReq(emails);
    const HttpResponse response = send(request);
    return response.hasError() ? parseError(response, request.getUrl()) : parseTeamAPIResponse(response);
}

nlohmann::json AccountServerApiHandler::uploadAnalytics(const nlohmann::json& data) {
    return judge(client().uploadAnalyticsReq(data));
}

nlohmann::json AccountServerApiHandler::uploadAnonymousEvent(const nlohmann::json& data) {
    return judge(OvelinServerSDK::uploadAnonymousEventReq(data));
}

HttpResponse AccountServerApiHandler::checkForUpdated(const std::string& after) {
    std::string token;
    if (hasClient()) {
        accountServerSdk().refreshTokensIfNeeded(false);
        try {
            token = std::string(accountServerSdk().accountTokens().accessToken.c_str());
        } catch (const std::exception&) {
        }
    }
    return send(OvelinServerSDK::checkForUpdatedReq(after, token));
}

AccountServerApiHandler& accountServerApi() {
    static AccountServerApiHandler* handler = new AccountServerApiHandler;
    return *handler;
}

} // namespace Ovelin
