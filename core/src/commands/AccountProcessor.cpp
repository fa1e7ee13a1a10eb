#include "commands/AccountProcessor.h"

#include "foundation/CommandException.h"
#include "security/SecureSettings.h"
#include "utils/DateUtils.h"

#include <mutex>

namespace Ovelin {

namespace {

std::mutex g_clientMutex;
AccountProcessor::Client g_client;

AccountProcessor::Client client() {
    std::lock_guard lock(g_clientMutex);
    return g_client;
}

nlohmann::json run(const AccountProcessor::Action& action, const nlohmann::json& data) {
    if (!action)
        return makeErrorResponse("The account server client is not available.", 0);
    return action(data);
}

} // namespace

void AccountProcessor::installClient(Client newClient) {
    std::lock_guard lock(g_clientMutex);
    g_client = std::move(newClient);
}

AccountProcessor::Client AccountProcessor::installedClient() {
    return client();
}

void AccountProcessor::resetClient() {
    installClient({});
}

nlohmann::json AccountProcessor::processCommand(const std::string& action, const nlohmann::json& data) {
    // Failures of the client reach the caller as their own reply.
    try {
        const Client api = client();
        if (action == "migrate_to_oauth_tokens")
            return run(api.migrateToOAuthTokens, data);
        if (action == "get_registered_email") {
            const std::string email = api.registeredEmail ? api.registeredEmail() : std::string();
            if (email.empty())
                return {{"success", false}};
            return {{"registered_email", email}, {"success", true}};
        }
        if (action == "sign_in")
            return run(api.signIn, data);
        if (action == "verify_otp")
            return run(api.verifyOtp, data);
        if (action == "sign_in_with_apple")
            return run(api.signInWithApple, data);
        if (action == "sign_in_with_google")
            return run(api.signInWithGoogle, data);

        if (!api.isSignedIn || !api.isSignedIn())
            return {{"success", false}};
        if (action == "remove_account")
            return run(api.removeAccount, data);
        if (action == "get_account_details")
            return run(api.getAccountDetails, data);
        if (action == "check_delete_eligibility")
            return run(api.checkDeleteEligibility, data);
        if (action == "get_win_service_ticket")
            return run(api.getWinServiceTicket, data);
        if (action == "get_hub_connection_state")
            return run(api.hubConnectionState, data);
        if (action == "update_user_preferences")
            return updateUserPreferences(data);
        return makeErrorResponse("Unknown account command: " + action, 0);
    } catch (const CommandException& e) {
        return e.toJson();
    }
}

nlohmann::json AccountProcessor::updateUserPreferences(const nlohmann::json& data) {
    SecureSettings& settings = SecureSettings::instance();
    settings.setValueForKey(kPendingPreferencesKey, data.dump());
    const nlohmann::json reply = run(client().updateUserPreferences, data);
    if (reply.value("success", false))
        settings.removeValueForKey(kPendingPreferencesKey);

    // The local analytics choice follows the user even when the server did
    // not take the preferences.
    if (data.is_object()) {
        auto share = data.find("share_technical_data");
        if (share != data.end() && !share->is_null()) {
            const std::string text = share->is_string() ? share->get<std::string>() : share->dump();
            if (settings.setValueForKey(kAnalyticsDisabledKey, text == "true" ? "0" : "1"))
                settings.setValueForKey(kAnalyticsDisabledTimeKey, std::to_string(currentTimeSeconds()));
        }
    }
    return reply;
}

} // namespace Ovelin
