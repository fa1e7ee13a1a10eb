#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace Ovelin {

// The account commands (type "account"): signing in to the account server,
// reading and removing the account, the hub connection state and the user's
// preferences. The account-server client carries out almost every action; it
// is installed by the service that owns it. Without a client the user counts
// as signed out.
class AccountProcessor {
public:
    AccountProcessor() = delete;

    using Action = std::function<nlohmann::json(const nlohmann::json& data)>;
    struct Client {
        std::function<bool()> isSignedIn;
        Action migrateToOAuthTokens;
        Action signIn;
        Action verifyOtp;
        Action signInWithApple;
        Action signInWithGoogle;
        Action removeAccount;
        Action getAccountDetails;
        Action checkDeleteEligibility;
        Action getWinServiceTicket;
        Action hubConnectionState;
        Action updateUserPreferences;
        std::function<std::string()> registeredEmail;
    };

    static void installClient(Client client);
    // The client installed last, for services that add their own actions.
    static Client installedClient();
    static void resetClient();

    static nlohmann::json processCommand(const std::string& action, const nlohmann::json& data);
    static nlohmann::json updateUserPreferences(const nlohmann::json& data);

    static constexpr const char* kPendingPreferencesKey = "user_preferences_ls_update_required";
    static constexpr const char* kAnalyticsDisabledKey = "SP_ANALYTICS_EVENT_LOGGING_DISABLED";
    static constexpr const char* kAnalyticsDisabledTimeKey = "SP_ANALYTICS_EVENT_LOGGING_DISABLED_TIMESTAMP";
};

} // namespace Ovelin
