#include "sync/adaptor/NextCloudAdaptor.h"

#include "commands/Core.h"
#include "foundation/Logger.h"
#include "network/HttpClient.h"
#include "security/JsonUtils.h"
#include "sync/SyncHelper.h"
#include "sync/adaptor/RemoteIds.h"
#include "sync/adaptor/SyncUtils.h"
#include "url/Url.h"
#include "utils/StringUtils.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace Ovelin {

std::atomic<bool> NextCloudAdaptor::pollingActive{false};

namespace {

constexpr const char* kCloudName = "Nextcloud";

void logDebug(const char* context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

// Clears the polling flag however the flow leaves, exceptions included.
struct PollingEnd {
    std::atomic<bool>& flag;
    ~PollingEnd() { flag.store(false); }
};

secure_json startFailure(int code) {
    secure_json failure = secure_json::object();
    failure["cloud"] = kCloudName;
    failure["cloud_id"] = RemoteID::NextCloud;
    failure["error_code"] = code;
    failure["result"] = false;
    failure["sync_error_code_new"] = SyncHelper::composeErrorCode(RemoteID::NextCloud, 3, code);
    return failure;
}

HttpRequest loginFlowRequest(const std::string& url, bool verifySsl, const std::string& body) {
    HttpRequest request;
    request.setSslVersion(0);
    request.setUrl(url);
    request.setVerifySsl(verifySsl);
    request.setMethod(HttpMethod::POST);
    request.setBody(body);
    return request;
}

// Waits up to `ms` on a monotonic clock; returns early once polling was stopped,
// since no further request would follow the wait anyway.
void waitBetweenAttempts(std::int32_t ms, const std::atomic<bool>& active) {
    if (ms <= 0)
        return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (active.load()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end)
            return;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(20)));
    }
}

} // namespace

void NextCloudAdaptor::stopPolling() {
    pollingActive.store(false);
}

NextCloudAdaptor::DomainUrl NextCloudAdaptor::normalizeDomainUrl(const std::string& typed) {
    std::string text = StringUtils::trim(typed);
    if (!StringUtils::startsWith(text, "http://") && !StringUtils::startsWith(text, "https://"))
        text = "https://" + text;
    std::string address;
    try {
        Url url(text);
        std::string host = url.host();
        if (host.empty())
            return {std::string(), true};
        if (url.ipVersion() == 6 && host.front() != '[')
            host = "[" + host + "]";
        const std::string scheme = url.scheme().empty() ? std::string("https") : url.scheme();
        address = scheme + "://" + host;
        if (!url.port().empty())
            address += ":" + url.port();
    } catch (const Url::parse_error&) {
        return {std::string(), true};
    }
    if (address.back() != '/')
        address += '/';
    return {address, false};
}

secure_json NextCloudAdaptor::prepareUserInformation(const nlohmann::json& request) {
    const std::string url = request.value("url", nlohmann::json()).get<std::string>();
    const auto attempts = request.value("no_of_attempts", nlohmann::json(100)).get<std::int32_t>();
    const auto delay = request.value("attempt_delay", nlohmann::json(1000)).get<std::int32_t>();
    const bool bypass = request.value("bypass_SSL_cert", nlohmann::json()).get<bool>();
    return pollForAuthDetails(url, !bypass, attempts, delay);
}

secure_json NextCloudAdaptor::pollForAuthDetails(const std::string& typedUrl, bool verifySsl,
                                                 std::int32_t noOfAttempts, std::int32_t attemptDelay) {
    pollingActive.store(true);
    PollingEnd end{pollingActive};

    const DomainUrl domain = normalizeDomainUrl(typedUrl);
    if (domain.invalid)
        return startFailure(startFailedCode);

    const HttpResponse response = HttpClient::performQuery(
        loginFlowRequest(domain.url + "index.php/login/v2", verifySsl, std::string()));
    const int status = response.getStatusCode();
    if (status == 0 || response.hasError())
        return startFailure(status > 99 ? startFailedCode : status);
    nlohmann::json start = nlohmann::json::parse(response.getBody(), nullptr, false);
    if (start.is_discarded())
        return startFailure(startFailedCode);

    const std::string login = start.value("login", std::string());
    const nlohmann::json poll = start.value("poll", nlohmann::json::object());
    const std::string token = poll.value("token", std::string());
    const std::string endpoint = poll.value("endpoint", std::string());
    logDebug("Ovelin::NextCloudAdaptor::pollForAuthDetails", "login flow started at " + domain.url);

    if (!login.empty() && !token.empty()) {
        Core::instance().notificationManager().notify(
            "nextcloud_open_url", "utils", nlohmann::json{{"url", login}}.dump(), "primary", "local");
    }
    return pollForAppPassword(token, endpoint, {domain.url, verifySsl, noOfAttempts, attemptDelay});
}

secure_json NextCloudAdaptor::pollForAppPassword(const std::string& token, const std::string& endpoint,
                                                 const PollSettings& settings) {
    PollingEnd end{pollingActive};
    const HttpRequest request = loginFlowRequest(endpoint, settings.verifySsl, "token=" + token);

    std::int32_t triesLeft = settings.attempts;
    bool granted = false;
    secure_string loginName;
    secure_string appPassword;
    while (pollingActive.load() && triesLeft > 0) {
        const HttpResponse response = HttpClient::performQuery(request);
        if (response.getStatusCode() == 200) {
            const std::string body = response.getBody();
            const secure_json grant = secure_json::parse(body.begin(), body.end());
            loginName = grant.at("loginName").get<secure_string>();
            appPassword = grant.at("appPassword").get<secure_string>();
            pollingActive.store(false);
            granted = true;
            continue;
        }
        if (--triesLeft == 0)
            break;
        waitBetweenAttempts(settings.attemptDelayMs, pollingActive);
    }
    pollingActive.store(false);

    if (!granted) {
        secure_json answer = secure_json::object();
        answer["triesLeft"] = triesLeft;
        answer["result"] = false;
        return answer;
    }

    const std::string login(loginName.data(), loginName.size());
    const std::string webdavUrl = settings.domainUrl + "remote.php/dav/files/" + login + "/";
    secure_json authInfo = secure_json::object();
    authInfo["url"] = webdavUrl;
    authInfo["username"] = loginName;
    authInfo["password"] = appPassword;
    authInfo["bypass_SSL_cert"] = !settings.verifySsl;

    AuthInfo info;
    info.webdav = WebDAVAuth(login, appPassword, std::string(), std::string(), settings.verifySsl);
    WebdavSdk sdk(AuthID("tempUserID", RemoteID::WebDAV, std::string()), webdavUrl, info);
    const nlohmann::json check = sdk.checkWebDAVServer();

    if (check.is_object() && check.contains("type") && !check.contains("error_code")) {
        authInfo["type"] = check["type"].get<std::string>();
        secure_json answer = secure_json::object();
        answer["auth_info"] = std::move(authInfo);
        answer["user_info"] = {
            {"username", login}, {"url", settings.domainUrl}, {"user_id", getWebDAVUserID(webdavUrl, login)}};
        answer["result"] = true;
        answer["cloud"] = kCloudName;
        answer["cloud_id"] = RemoteID::NextCloud;
        return answer;
    }
    secure_json failed = JsonUtils::toSecureJson(check);
    failed["result"] = false;
    return failed;
}

} // namespace Ovelin
