#pragma once

#include "sync/adaptor/WebDAVAdaptor.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace Ovelin {

// A vault synced through a Nextcloud server (remote ID 13): the WebDAV
// adaptor. Its own part is the browser login: the server starts a login, the
// user grants access in the browser, and polling the server yields a login
// name and an app password made for the program, which are then checked
// against the server's WebDAV address.
class NextCloudAdaptor : public WebDAVAdaptor {
public:
    using WebDAVAdaptor::WebDAVAdaptor;

    struct DomainUrl {
        std::string url; // scheme, host and port only, ending in "/"; empty when invalid
        bool invalid = false;
    };
    struct PollSettings {
        std::string domainUrl;
        bool verifySsl = true;
        std::int32_t attempts = 100;
        std::int32_t attemptDelayMs = 1000;
    };

    // Request: "url" (text), "bypass_SSL_cert" (boolean), "no_of_attempts"
    // (default 100), "attempt_delay" in milliseconds (default 1000). Blocks
    // while it polls. Answers the user information to store, {"triesLeft",
    // "result": false} without a grant, the failed server check with "result"
    // false, or a start failure with "error_code" and "sync_error_code_new".
    // Members of the wrong type throw the JSON library's type error.
    static secure_json prepareUserInformation(const nlohmann::json& request);
    static secure_json pollForAuthDetails(const std::string& url, bool verifySsl, std::int32_t noOfAttempts,
                                          std::int32_t attemptDelay);
    static secure_json pollForAppPassword(const std::string& token, const std::string& endpoint,
                                          const PollSettings& settings);
    static DomainUrl normalizeDomainUrl(const std::string& url);
    // Ends every running poll at its next turn; callable from any thread.
    static void stopPolling();
    static bool isPolling() { return pollingActive.load(); }

    static constexpr int startFailedCode = -969;

private:
    static std::atomic<bool> pollingActive;
};

} // namespace Ovelin
