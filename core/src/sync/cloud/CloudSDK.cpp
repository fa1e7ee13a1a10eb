#include "sync/cloud/CloudSDK.h"

#include "commands/entities/PasswordRule.h"
#include "commands/entities/RecipeGenerator.h"
#include "network/HttpClient.h"
#include "security/AuthManager.h"
#include "security/Base64.h"
#include "security/Crypto.h"
#include "security/JsonUtils.h"

#include <mutex>
#include <stdexcept>

namespace Ovelin {

secure_string CloudSDK::codeVerifier;

namespace {

constexpr const char* kNoCredentials = "ID not present in AuthManager";
constexpr const char* kVerifierSymbols = "-._~";

bool isVerifierText(const secure_string& text) {
    for (char c : text) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                             std::char_traits<char>::find(kVerifierSymbols, 4, c) != nullptr;
        if (!allowed)
            return false;
    }
    return !text.empty();
}

// Every symbol but the four the verifier may hold, so the generator's symbol
// class draws only from those four.
std::string symbolsOutsideVerifierAlphabet() {
    std::string excluded;
    for (const char* c = PasswordCharacters::kSymbols; *c; ++c) {
        if (std::char_traits<char>::find(kVerifierSymbols, 4, *c) == nullptr)
            excluded += *c;
    }
    return excluded;
}

} // namespace

CloudSDK::CloudSDK(const AuthID& id, std::string baseUrl) : authID(id), baseUrl(std::move(baseUrl)) {
    if (!authManager().hasAuth(authID))
        throw std::runtime_error(kNoCredentials);
}

CloudSDK::CloudSDK(const AuthID& id, std::string baseUrl, const AuthInfo& info)
    : authID(id), baseUrl(std::move(baseUrl)) {
    authManager().setAuthInfo(authID, info);
}

void CloudSDK::setBaseUrl(const std::string& url) {
    if (url != baseUrl)
        baseUrl = url;
}

OAuthTokens CloudSDK::getOAuthTokens() const {
    return authManager().getOAuthTokens(authID);
}

WebDAVAuth CloudSDK::getWebDAVAuth() const {
    return authManager().getWebDAVAuth(authID);
}

ICloudAuth CloudSDK::getICloudAuth() const {
    return authManager().getICloudAuth(authID);
}

bool CloudSDK::setAuthInfo(const AuthInfo& info) {
    return authManager().setAuthInfo(authID, info);
}

secure_string CloudSDK::getBearerToken() const {
    secure_string bearer("Bearer ");
    bearer += authManager().getOAuthTokens(authID).accessToken;
    return bearer;
}

CloudSDK::Headers CloudSDK::getDefaultHeaders() const {
    Headers headers;
    {
        const secure_string bearer = getBearerToken();
        headers["Authorization"] = std::string(bearer.data(), bearer.size());
    }
    headers["Content-Type"] = "application/json";
    return headers;
}

void CloudSDK::setClientInfo(OAuthClientInfo info) {
    clientInfo = std::move(info);
}

std::string CloudSDK::generateCodeChallenge() {
    const nlohmann::json recipe = {
        {"diceware", false},      {"domain_url", ""},     {"excludeChars", symbolsOutsideVerifierAlphabet()},
        {"forceall", false},      {"includeChars", "-._~"}, {"isExcludeChar", true},
        {"length", 128},          {"ndigits", 30},        {"noambiguity", false},
        {"nsymbols", 30},         {"nuppercases", 30},    {"r_digits", true},
        {"symbols", true},        {"symbolsHistory", ""}, {"uppercases", true},
    };
    const std::optional<RecipeGenerator::Result> generated = RecipeGenerator(recipe).generate();
    if (!generated || !generated->password || !isVerifierText(*generated->password))
        return {};
    // assign() reuses the verifier's buffer when the text fits; a new buffer
    // comes from the secure allocator, which wipes the old one as it frees it.
    codeVerifier.assign(*generated->password);
    const auto digest = Crypto::sha256(codeVerifier.data(), codeVerifier.size(), false);
    if (!digest || !digest->hasBytes())
        return {};
    return Base64::encodeUrl(digest->data, digest->length);
}

void CloudSDK::refreshExpiringToken(const std::function<nlohmann::json(const HttpResponse&)>& parse,
                                    const std::function<void(secure_json&)>& adjust) {
    std::unique_lock lock(refreshLock);
    if (!authManager().isTokenExpired(authID))
        return;
    const HttpResponse response = HttpClient::performQuery(refreshAuthReq());
    const nlohmann::json answer = parse(response);
    if (!answer.is_object() || !answer.value("result", false))
        return;
    secure_json tokens = JsonUtils::toSecureJson(answer);
    if (adjust)
        adjust(tokens);
    authManager().updateCloudAuth(authID, tokens, true);
}

} // namespace Ovelin
