#pragma once

#include "account/OvelinServerSDK.h"
#include "network/HttpResponse.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace Ovelin {

// One operation per account-server call: builds the request, sends it,
// judges the answer and turns it into the core's JSON answer; stores the
// outcome of a successful sign-in and exchanges a legacy token for OAuth
// tokens. The operations marked as needing the client refuse to run without
// a bound account (std::bad_optional_access) and send nothing.
class AccountServerApiHandler {
public:
    // What the organisation hub does with the aux code of a sign-in; the hub
    // client installs it. Without it a sign-in that needs the hub fails.
    struct HubSignIn {
        std::function<nlohmann::json(const nlohmann::json& answer, const std::string& email)> signInNow;
        std::function<void(const nlohmann::json& answer, const std::string& email)> signInInBackground;
        std::function<bool()> hasValidSession;
        std::function<void(bool)> setAuthRequired;
    };
    using Transport = std::function<HttpResponse(const HttpRequest&)>;

    void setHubSignIn(HubSignIn hub);
    // Test seam: where requests go (the HTTP client by default).
    void setTransport(Transport transport);

    bool hasClient() const;
    void resetClient();

    nlohmann::json signIn(const nlohmann::json& data);
    nlohmann::json verifyOtp(const nlohmann::json& data);
    nlohmann::json signInWithApple(const nlohmann::json& data);
    nlohmann::json signInWithGoogle(const nlohmann::json& data);
    nlohmann::json migrateToOAuthTokens();
    bool ensureOAuthTokensMigrated();
    nlohmann::json checkDeleteEligibility();
    nlohmann::json deleteAccount();
    nlohmann::json fetchAccountDetails();
    nlohmann::json updateUserPreferences(const nlohmann::json& preferences);
    nlohmann::json addConnectToCloudEvent(const nlohmann::json& data);
    nlohmann::json fetchSettings();
    nlohmann::json fetchPasswordRule();
    nlohmann::json updateAddonCloudScopes(const nlohmann::json& data);
    nlohmann::json updateBusinessUserProfile(const nlohmann::json& profile);
    nlohmann::json fetchServerTime();
    nlohmann::json getLatestAuxServicePolicy();
    nlohmann::json fetchMemberEmails(const std::set<std::string>& memberIds);
    nlohmann::json searchTeamMembers(const std::string& searchValue);
    nlohmann::json validateTeamEmails(const std::vector<std::string>& emails);
    nlohmann::json uploadAnalytics(const nlohmann::json& data);
    nlohmann::json uploadAnonymousEvent(const nlohmann::json& data);
    HttpResponse checkForUpdated(const std::string& after);

    nlohmann::json parseError(const HttpResponse& response, const std::string& url);
    nlohmann::json parseResponse(const HttpResponse& response, const std::string& url);
    nlohmann::json parseTeamMembersResponse(const HttpResponse& response, const std::string& url);
    nlohmann::json parseTeamAPIResponse(const HttpResponse& response);
    nlohmann::json storeSignInResult(const nlohmann::json& answer, const std::string& email, bool hubAuthRequired,
                                     bool changeEmail);

private:
    OvelinServerSDK& client() const;
    HttpResponse send(const HttpRequest& request) const;
    nlohmann::json judge(const HttpRequest& request);
    nlohmann::json signInJudged(const HttpRequest& request, const std::string& email, bool hubAuthRequired,
                                bool changeEmail);

    mutable std::mutex m_mutex;
    HubSignIn m_hub;
    Transport m_transport;
};

AccountServerApiHandler& accountServerApi();

} // namespace Ovelin
