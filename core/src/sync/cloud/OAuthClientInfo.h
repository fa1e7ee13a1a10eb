#pragma once

#include <string>

namespace Ovelin {

// The program's OAuth client registration with one backend. The empty record
// has all five texts empty.
struct OAuthClientInfo {
    std::string clientId;
    std::string clientSecret;
    std::string redirectUri;
    std::string apiToken;  // sent with every CloudKit request
    std::string container; // CloudKit container identifier
};

// The API base address of an OAuth cloud (2, 4/16, 6, 12/15); empty for every
// other backend. Deployments and tests replace the hosts through CloudSettings.
std::string getApiBaseUrlForRemoteID(int remoteID);
// The configured client record of a backend (remote ID 17: the account server's pair).
OAuthClientInfo buildOAuthClientInfo(int remoteID);
// buildOAuthClientInfo when clientName is exactly "Ovelin"; the empty record otherwise.
OAuthClientInfo getOAuthClientInfo(int remoteID, const std::string& clientName);
// The account server's client id and secret, chosen by whether the current
// account server address is the production address, byte for byte.
OAuthClientInfo getServerClientCredentials();

} // namespace Ovelin
