#include "account/AccountServices.h"

#include "account/AccountServerApiHandler.h"
#include "commands/AccountProcessor.h"
#include "security/AccountStatus.h"
#include "security/SecureSettings.h"

namespace Ovelin {

void installAccountServices(Core&) {
    AccountProcessor::Client client;
    auto& api = accountServerApi();
    // Account actions run once a legacy token waiting for its exchange has been exchanged.
    auto migrated = [&api](auto action) {
        return [&api, action](const nlohmann::json& data) -> nlohmann::json {
            if (!api.ensureOAuthTokensMigrated())
                return {{"success", false}};
            return action(data);
        };
    };
    client.isSignedIn = [&api] { return api.hasClient(); };
    client.migrateToOAuthTokens = [&api](const nlohmann::json&) { return api.migrateToOAuthTokens(); };
    client.signIn = [&api](const nlohmann::json& data) { return api.signIn(data); };
    client.verifyOtp = [&api](const nlohmann::json& data) { return api.verifyOtp(data); };
    client.signInWithApple = [&api](const nlohmann::json& data) { return api.signInWithApple(data); };
    client.signInWithGoogle = [&api](const nlohmann::json& data) { return api.signInWithGoogle(data); };
    client.removeAccount = migrated([&api](const nlohmann::json&) { return api.deleteAccount(); });
    client.getAccountDetails = migrated([&api](const nlohmann::json&) { return api.fetchAccountDetails(); });
    client.checkDeleteEligibility = migrated([&api](const nlohmann::json&) { return api.checkDeleteEligibility(); });
    client.updateUserPreferences =
        migrated([&api](const nlohmann::json& data) { return api.updateUserPreferences(data); });
    client.registeredEmail = [] {
        SecureSettings& settings = SecureSettings::instance();
        return settings.isOpen() ? settings.getValueForKey("ACCOUNT_EMAIL", "") : std::string();
    };
    AccountProcessor::installClient(std::move(client));
}

} // namespace Ovelin
