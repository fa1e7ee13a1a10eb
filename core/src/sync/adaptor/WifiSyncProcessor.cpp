#include "sync/adaptor/WifiSyncProcessor.h"

#include "commands/Core.h"
#include "foundation/Config.h"
#include "foundation/Logger.h"
#include "network/HttpClient.h"
#include "security/JsonUtils.h"
#include "security/SecureSettings.h"
#include "sync/adaptor/RemoteIds.h"
#include "sync/cloud/SyncInfoHandler.h"
#include "url/Url.h"
#include "utils/StringUtils.h"
#include "vault/Vault.h"

namespace Ovelin {

namespace {

constexpr const char* kContext = "Ovelin::WifiSyncProcessor::getServerSyncedVaultsFromFile";
constexpr const char* kSyncEnabledKey = "sync_enabled";

// libcurl option numbers, fixed by its ABI.
constexpr int kOptCookie = 10022;
constexpr int kOptUsername = 10173;
constexpr int kOptPassword = 10174;
constexpr int kOptTcpKeepAlive = 213;

// Every device must read the lists with the pair the serving device's server
// program was given, so the default is shared by all installations; a
// deployment may set its own pair in the configuration.
constexpr const char* kListUsernameKey = "wifisync_list_username";
constexpr const char* kListPasswordKey = "wifisync_list_password";
constexpr const char* kDefaultListUsername = "ovelin_password_manager_getfile";
constexpr const char* kDefaultListPassword = "kestro_windmill_lantern";

// The open vaults whose "sync_enabled" names this remote ID.
template <class Fn> void forEachVaultSyncedWith(int remoteID, Fn&& fn) {
    for (const std::shared_ptr<Vault>& vault : Core::instance().teamManager().getAllOpenVaults()) {
        if (!vault)
            continue;
        const int enabled = SecureSettings::instance().getIntValueForKey(kSyncEnabledKey, 0, vault->getUuid(),
                                                                         SecureSettings::kLocalTeam);
        if (enabled == remoteID)
            fn(*vault);
    }
}

// The answering address without its scheme and without "/vaultsinfo.json".
std::string serverAddressOf(const std::string& address) {
    std::string server = address;
    const std::size_t scheme = server.find("://");
    if (scheme != std::string::npos)
        server.erase(0, scheme + 3);
    const std::size_t file = server.find("/vaultsinfo.json");
    if (file != std::string::npos)
        server.erase(file);
    return server;
}

} // namespace

WifiSyncProcessor::Credential WifiSyncProcessor::vaultListCredential() {
    Credential credential{Config::instance().getSetting(kListUsernameKey),
                          Config::instance().getSetting(kListPasswordKey)};
    if (credential.username.empty() || credential.password.empty())
        credential = {kDefaultListUsername, kDefaultListPassword};
    return credential;
}

std::string WifiSyncProcessor::processCommand(const std::string& action, const nlohmann::json& data) {
    nlohmann::json reply;
    if (action == "server_synced_vaults")
        reply = getServerSyncedVaults();
    else if (action == "client_synced_vaults_user_info")
        reply = getClientSyncedVaultsUserInfo();
    else if (action == "server_synced_vaults_file")
        reply = getServerSyncedVaultsFromFile(data);
    return reply.dump();
}

nlohmann::json WifiSyncProcessor::getServerSyncedVaults() {
    nlohmann::json list = nlohmann::json::array();
    forEachVaultSyncedWith(RemoteID::WlanServer,
                           [&list](const Vault& vault) { list.push_back(vault.getUuid()); });
    return {{"vaultList", std::move(list)}};
}

nlohmann::json WifiSyncProcessor::getClientSyncedVaultsUserInfo() {
    nlohmann::json list = nlohmann::json::array();
    forEachVaultSyncedWith(RemoteID::WlanClient, [&list](const Vault& vault) {
        const secure_json stored = SyncInfoHandler::getVaultUserInfo(vault.getUuid(), vault.getTeamId());
        list.push_back({{"userAuthInfo", JsonUtils::toPlainJson(stored)}, {"vault_uuid", vault.getUuid()}});
    });
    return {{"userInfoList", std::move(list)}};
}

nlohmann::json WifiSyncProcessor::getServerSyncedVaultsFromFile(const nlohmann::json& data) {
    if (!data.is_object() || !data.contains("wifisync_url"))
        return {{"success", false}};
    std::vector<std::string> addresses;
    const nlohmann::json& urls = data["wifisync_url"];
    if (urls.is_string()) {
        addresses.push_back(urls.get<std::string>());
    } else if (urls.is_array()) {
        for (const nlohmann::json& url : urls)
            addresses.push_back(url.get<std::string>());
    }
    completeServerAddresses(addresses);
    auto [address, value] = fetchVaultsInfo(addresses);
    if (Logger::isLevelEnabled(LogLevel::Debug)) {
        LogMessage(LogLevel::Debug, kContext).append(address);
        LogMessage(LogLevel::Debug, kContext).append(value.dump());
    }
    if (value.is_object() && value.contains("list"))
        return {{"wifisyncserver_address", serverAddressOf(address)},
                {"data", std::move(value)},
                {"success", true}};
    return {{"success", false}};
}

void WifiSyncProcessor::completeServerAddresses(std::vector<std::string>& addresses) {
    for (std::string& address : addresses) {
        if (!StringUtils::startsWith(address, "http"))
            address = "https://" + address;
    }
}

std::pair<std::string, nlohmann::json>
WifiSyncProcessor::fetchVaultsInfo(const std::vector<std::string>& addresses) {
    for (const std::string& address : addresses) {
        nlohmann::json value = fetchVaultsInfoFrom(address);
        if (value.is_object() && value.contains("error_code"))
            continue;
        return {address, std::move(value)};
    }
    return {std::string(), nlohmann::json::object()};
}

nlohmann::json WifiSyncProcessor::fetchVaultsInfoFrom(const std::string& address) {
    Url parsed(address);
    const std::string url = parsed.scheme().empty() ? "https://" + address : address;

    const Credential credential = vaultListCredential();
    HttpRequest request;
    request.setMethod(HttpMethod::GET);
    request.setUrl(url);
    // The list carries the pin of the server's certificate; nothing to check it against before.
    request.setVerifySsl(false);
    request.setTimeout(10000);
    request.setConnectTimeout(5000);
    request.setCurlOptions({
        {kOptCookie, "WebDAVClient=TRUE", CurlOption::Text},
        {kOptUsername, credential.username, CurlOption::Text},
        {kOptPassword, credential.password, CurlOption::Text},
        {kOptTcpKeepAlive, "1L", CurlOption::IntLong},
    });
    const HttpResponse response = HttpClient::performQuery(request);
    if (response.hasError())
        return {{"error", response.getBody()}, {"error_code", response.getStatusCode()}};
    auto [value, ok] = JsonUtils::parseJson(response.getBody());
    return ok ? value : nlohmann::json::object();
}

} // namespace Ovelin
