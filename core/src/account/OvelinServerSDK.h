#pragma once

#include "network/HttpRequest.h"
#include "security/AuthID.h"
#include "security/AuthManager.h"
#include "security/SecureMemory.h"
#include "sync/cloud/OAuthClientInfo.h"

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace Ovelin {

struct SignInRequest {
    std::string email;
    bool registered = false;
    bool businessRegistration = false;
    bool alphanumOtp = false;
    bool passwordRecovery = false;
    bool auxAuthOtpRequest = false;
    std::string teamSlug;
};

struct SocialSignInRequest {
    std::string userId;
    std::string email;
    std::string name;
    std::string authToken;
    bool changeEmail = false;
    bool registered = false;
};

struct OtpVerificationRequest {
    std::string firstName;
    std::string lastName;
    std::string email;
    std::string name;
    std::string code;
    bool changeEmail = false;
    bool passwordRecovery = false;
    std::string teamSlug;
    bool managedDevice = false;
};

// Builds the requests of the account server. Holds the account's key in the
// credential store and the base URL it was bound with; builds, never sends,
// except for the token renewal.
class OvelinServerSDK {
public:
    OvelinServerSDK() = default;
    // Throws std::runtime_error "ID not present in AuthManager" without stored credentials.
    OvelinServerSDK(const AuthID& id, const std::string& baseUrl);

    // Rebinds to the id and base URL (the secure settings' account binding).
    void setAuthID(const AuthID& id, const std::string& baseUrl);
    AuthID authID() const;
    std::string baseUrl() const;

    secure_string makeAccessToken() const;
    std::map<std::string, std::string> makeHeaders() const;
    AuthManager::OAuthTokens accountTokens() const;
    nlohmann::json refreshTokensIfNeeded(bool force) const;
    nlohmann::json refreshTokens() const;

    HttpRequest addConnectToCloudEventReq(const std::string& event) const;
    HttpRequest fetchMemberEmailsReq(const std::set<std::string>& memberIds) const;
    HttpRequest getLatestAuxServicePolicyReq() const;
    HttpRequest passwordRuleReq() const;
    HttpRequest searchTeamMembers(const std::string& searchValue) const;
    HttpRequest validateTeamEmailsReq(const std::vector<std::string>& emails) const;
    HttpRequest updateAddonCloudScopesReq(const std::vector<std::string>& scopes) const;
    HttpRequest updateBusinessUserProfileReq(const nlohmann::json& profile) const;
    HttpRequest updateUserPreferencesReq(const nlohmann::json& preferences) const;
    HttpRequest uploadAnalyticsReq(const nlohmann::json& data) const;
    static HttpRequest uploadAnonymousEventReq(const nlohmann::json& data);
    HttpRequest settingsReq() const;
    static HttpRequest serverTimeReq();
    HttpRequest checkDeleteEligibilityReq() const;
    HttpRequest deleteAccountReq() const;
    HttpRequest accountDetailsReq() const;
    static HttpRequest checkForUpdatedReq(const std::string& after, const std::string& accessToken);
    static HttpRequest signInReq(const SignInRequest& request);
    static HttpRequest signInWithGoogleReq(const SocialSignInRequest& request);
    static HttpRequest signInWithAppleReq(const SocialSignInRequest& request);
    static HttpRequest verifyOtpReq(const OtpVerificationRequest& request);
    static HttpRequest authUpdateReq();
    HttpRequest refreshTokensReq() const;

private:
    HttpRequest authenticated(const std::string& path, const nlohmann::json* body, bool refresh, bool configuredAgent,
                              bool rebuildUrl, const char* logContext) const;

    mutable std::mutex m_mutex;
    AuthID m_id;
    std::string m_baseUrl;
};

// The binding of the secure settings' stored account.
OvelinServerSDK& accountServerSdk();

} // namespace Ovelin
