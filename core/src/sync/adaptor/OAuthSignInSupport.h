#pragma once

#include "security/JsonUtils.h"
#include "sync/cloud/AuthInfo.h"
#include "url/Url.h"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

// The steps of a browser sign-in that the OAuth services finish the same way: reading the redirect's
// query, the token answer of the code exchange and the reply handed back to the sign-in screen.
namespace Ovelin::OAuthSignInSupport {

// The value of the first entry named `key`, empty when there is none.
std::string firstQueryValue(const std::vector<Url::QueryEntry>& query, const std::string& key);

// {"error": text, "error_code": code, "result": false}.
secure_json signInError(const std::string& text, int code);

// The tokens of a successful code exchange answer and the answer itself with "result" true. The
// expiry is the current time plus "expires_in" (0 when absent). Text that is not JSON throws.
std::pair<AuthInfo, secure_json> readCodeAnswer(const std::string& body);

// The sign-in reply for the service `cloudId`: the account answer itself with "result" false when it
// reports an error, else the tokens under "auth_info" and the account under "user_info".
secure_json signInReply(const nlohmann::json& account, const AuthInfo& credentials, int cloudId);

} // namespace Ovelin::OAuthSignInSupport
