#include "sync/adaptor/SyncUtils.h"

#include "foundation/CommandException.h"
#include "foundation/Logger.h"
#include "network/HttpClient.h"
#include "security/JsonUtils.h"
#include "url/Url.h"
#include "url/UrlUtils.h"
#include "security/AccountStatus.h"
#include "security/AuthManager.h"
#include "sync/adaptor/FolderAdaptor.h"
#include "sync/adaptor/RemoteIds.h"
#include "sync/adaptor/WLANAdaptor.h"
#include "sync/cloud/CloudSettings.h"

#include <map>
#include <mutex>
#include <regex>
#include <stdexcept>

namespace Ovelin {

namespace {

std::mutex& makersMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<int, SyncUtils::AdaptorMaker>& makers() {
    static std::map<int, SyncUtils::AdaptorMaker> table;
    return table;
}

SyncUtils::AdaptorMaker makerFor(int remoteID) {
    std::lock_guard lock(makersMutex());
    auto found = makers().find(remoteID);
    return found == makers().end() ? SyncUtils::AdaptorMaker{} : found->second;
}

template <class Fn> std::map<int, Fn>& signInTable() {
    static std::map<int, Fn> table;
    return table;
}

template <class Fn> void installSignIn(int remoteID, Fn fn) {
    std::lock_guard lock(makersMutex());
    if (fn)
        signInTable<Fn>()[remoteID] = std::move(fn);
    else
        signInTable<Fn>().erase(remoteID);
}

template <class Fn> Fn signInFor(int remoteID) {
    std::lock_guard lock(makersMutex());
    auto found = signInTable<Fn>().find(remoteID);
    return found == signInTable<Fn>().end() ? Fn{} : found->second;
}

bool isBusinessRemote(int remoteID) {
    return remoteID == RemoteID::OneDriveTeam || remoteID == RemoteID::GoogleDriveTeam;
}

std::string secureTextOr(const secure_json& object, const char* key) {
    auto found = object.is_object() ? object.find(key) : object.end();
    if (found == object.end() || !found->is_string())
        return {};
    const secure_string& text = found->get_ref<const secure_string&>();
    return std::string(text.data(), text.size());
}

std::string textOr(const nlohmann::json& object, const char* key, const std::string& fallback) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return fallback;
    return found->get<std::string>();
}

// A required member: absent reads as null, which the JSON library refuses
// with its type error.
std::string requiredText(const nlohmann::json& object, const char* key) {
    return object.value(key, nlohmann::json()).get<std::string>();
}

} // namespace

bool SyncUtils::needsCredentials(int remoteID) {
    switch (remoteID) {
    case 2:
    case 3:
    case 4:
    case 6:
    case 9:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
        return true;
    default:
        return false;
    }
}

std::unique_ptr<IRemoteAdaptor> SyncUtils::createRemote(const nlohmann::json& syncInfo,
                                                        bool enableErrorDetails) {
    if (Logger::isLevelEnabled(LogLevel::Debug)) {
        // Credentials never reach the log.
        nlohmann::json shown = syncInfo;
        if (shown.is_object()) {
            shown.erase("auth_info");
            shown.erase("cloud_api_token");
        }
        LogMessage(LogLevel::Debug, "Ovelin::SyncUtils::createRemote").append(shown.dump());
    }
    const int remoteID = syncInfo.is_object() ? syncInfo.value("cloud_id", -1) : -1;
    if (remoteID == -1)
        throw std::runtime_error("cloud_id not found in sync data");

    // Registers the credentials the sync information carries; an account
    // without usable credentials, carried or stored earlier, gets no adaptor.
    std::optional<AuthID> authID;
    if (remoteID != 0)
        authID = authManager().getAuthIDFromUserInfo(JsonUtils::toSecureJson(syncInfo));
    if (needsCredentials(remoteID) && !(authID && authManager().hasAuth(*authID)))
        throw std::runtime_error("Auth_info neither passed in json nor found with AuthManager");
    return createAdaptorForRemoteID(remoteID, syncInfo, authID, enableErrorDetails);
}

std::unique_ptr<IRemoteAdaptor> SyncUtils::createAdaptorForRemoteID(int remoteID,
                                                                    const nlohmann::json& syncInfo,
                                                                    const std::optional<AuthID>& authID,
                                                                    bool enableErrorDetails) {
    switch (remoteID) {
    case RemoteID::CloudGeneric:
    case RemoteID::Folder:
        return std::make_unique<FolderAdaptor>(textOr(syncInfo, "auth_result_url", {}));
    case RemoteID::WlanServer:
        return std::make_unique<WLANAdaptor>(textOr(syncInfo, "auth_result_url", {}));
    case RemoteID::SkyDrive:
        throw std::runtime_error("SKY_DRIVE_REMOTE not supported");
    case RemoteID::ICloudDrive:
        throw std::runtime_error("ICLOUD_DRIVE_REMOTE not supported");
    default:
        break;
    }
    if (needsCredentials(remoteID)) {
        if (AdaptorMaker maker = makerFor(remoteID))
            return maker(remoteID, syncInfo, authID, enableErrorDetails);
    }
    throw std::runtime_error("Ovelin Server is not supported!");
}

TeamShareInfo SyncUtils::buildTeamShareInfo(const nlohmann::json& sharedVaultInfo) {
    TeamShareInfo info;
    if (sharedVaultInfo.is_null() ||
        ((sharedVaultInfo.is_object() || sharedVaultInfo.is_array()) && sharedVaultInfo.empty()))
        return info;
    const nlohmann::json value = sharedVaultInfo;
    info.driveId = requiredText(value, "driveId");
    info.sharedFolderId = requiredText(value, "shared_folder_id");
    info.parentFolderId = requiredText(value, "parent_folder_id");
    const std::string vaultName = requiredText(value, "vault_name");
    info.vaultSpaceId = textOr(value, "vault_space_id", {});
    info.vaultSpaceName = textOr(value, "vault_space_name", {});
    info.channelId = textOr(value, "channel_id", {});
    info.webUrl = textOr(value, "web_url", {});
    const std::string folderName = textOr(value, "ovelin_folder_name", {});
    info.folderName =
        !folderName.empty() ? folderName : (vaultName.empty() ? "Ovelin" : vaultName) + ".ovelin";
    info.syncType = value.value("sync_type", nlohmann::json()).get<std::int32_t>();
    return info;
}

SyncUtils::DriveAccess SyncUtils::googleDriveTeamAccess(const nlohmann::json& syncInfo,
                                                        const TeamShareInfo& share) {
    DriveAccess access;
    if (share.syncType != 0)
        return access;
    for (const char* name : {"has_drive_access", "has_appdata_access"}) {
        auto granted = syncInfo.find(name);
        if (granted == syncInfo.end() || granted->get<bool>())
            access.names.insert(name);
    }
    access.useAppConfiguration = AccountStatus::useAppConfigurationDataForPrimaryVault();
    return access;
}

void SyncUtils::installAdaptorMaker(int remoteID, AdaptorMaker maker) {
    std::lock_guard lock(makersMutex());
    if (maker)
        makers()[remoteID] = std::move(maker);
    else
        makers().erase(remoteID);
}

// ---- sign-in ----------------------------------------------------------------

void SyncUtils::installAuthUrlBuilder(int remoteID, AuthUrlBuilder builder) {
    installSignIn(remoteID, std::move(builder));
}

void SyncUtils::installUserInfoPreparer(int remoteID, UserInfoPreparer preparer) {
    installSignIn(remoteID, std::move(preparer));
}

nlohmann::json SyncUtils::getAuthUrlForRemoteID(const nlohmann::json& request) {
    const int remoteID = request.value("cloud_id", 0);
    if (remoteID == 0)
        return {{"success", false}};
    const OAuthClientInfo client = getOAuthClientInfo(remoteID, "Ovelin");
    AuthUrlOptions options;
    options.business = isBusinessRemote(remoteID);
    switch (remoteID) {
    case RemoteID::Dropbox:
    case RemoteID::ICloud:
    case RemoteID::Box:
    case RemoteID::GoogleDrive:
    case RemoteID::OneDrive:
        break;
    case RemoteID::GoogleDriveTeam:
        options.hostedDomain = request.value("hd", std::string());
        options.showHostedDomain = request.value("show_hosted_domain", false);
        break;
    case RemoteID::OneDriveTeam:
        options.policyAndScopes = {
            {"additional_scopes", request.value("additional_scopes", nlohmann::json::array())},
            {"policy_data", request.value("policy_data", nlohmann::json::object())}};
        break;
    default:
        return nullptr;
    }
    const AuthUrlBuilder builder = signInFor<AuthUrlBuilder>(remoteID);
    if (!builder)
        return nullptr;
    return builder(client, options);
}

secure_json SyncUtils::getUserInformationForRemoteID(const nlohmann::json& request) {
    const int remoteID = request.value("cloud_id", 0);
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, "Ovelin::SyncUtils::getUserInformationForRemoteID")
            .append("cloud_id: " + std::to_string(remoteID));
    if (remoteID == 0)
        return {{"cloud_id", 0}, {"error_string", "Invalid cloud_id passed"}, {"result", false}};

    secure_json result = secure_json::object();
    switch (remoteID) {
    case RemoteID::Folder:
        result = JsonUtils::toSecureJson(FolderAdaptor::prepareUserInformation(request));
        break;
    case RemoteID::SkyDrive:
        result = {{"reason", "SKY_DRIVE_REMOTE not supported"}, {"result", false}};
        break;
    case RemoteID::WlanServer:
        // This device's own sync server: nothing to check.
        result = {{"result", true}};
        break;
    default:
        if (const UserInfoPreparer preparer = signInFor<UserInfoPreparer>(remoteID))
            result = preparer(request, remoteID);
        break;
    }
    const auto accepted = result.find("result");
    if (accepted != result.end() && accepted->is_boolean() && accepted->get<bool>() && isBusinessRemote(remoteID))
        verifyAllowedDomain(result);
    return result;
}

void SyncUtils::validateBusinessCloudAccount(const secure_json& result, int remoteID) {
    if (isBusinessRemote(remoteID))
        verifyAllowedDomain(result);
}

bool SyncUtils::verifyAllowedDomain(const secure_json& result) {
    const nlohmann::json allowed = AccountStatus::teamDomains();
    const nlohmann::json domains = allowed.is_array() ? allowed : nlohmann::json::array();
    const auto userInfo = result.find("user_info");
    const std::string email = userInfo != result.end() ? secureTextOr(*userInfo, "email") : std::string();
    const std::string hostedDomain = secureTextOr(result, "hd");

    const auto listed = [&domains](const std::string& domain) {
        for (const nlohmann::json& entry : domains) {
            if (entry.is_string() && entry.get_ref<const std::string&>() == domain)
                return true;
        }
        return false;
    };
    bool passes = false;
    if (!hostedDomain.empty()) {
        passes = listed(hostedDomain);
    } else {
        if (email.empty())
            throw CommandException("User email is empty.", -1);
        const std::size_t at = email.find('@');
        if (at == std::string::npos || email.find('@', at + 1) != std::string::npos)
            throw CommandException("User email is of an invalid format.", -1);
        passes = listed(email.substr(at + 1));
    }
    if (!passes)
        throw CommandException("The email used is not a part of the domains allowed by your organization", -960,
                               nlohmann::json{{"allowed_domains", domains}, {"email", email}});
    return true;
}

std::optional<nlohmann::json> SyncUtils::getOrganisationDetails(const std::string& authorization) {
    std::string graph = CloudSettings::value(CloudSettings::kGraphUrl);
    while (!graph.empty() && graph.back() == '/')
        graph.pop_back();
    HttpRequest request;
    request.setMethod(HttpMethod::GET);
    request.setUrl(graph + "/v1.0/organization");
    request.setHeaders({{"Authorization", authorization}, {"Content-Type", "application/json"}});
    const HttpResponse response = HttpClient::performQuery(request);
    if (response.getStatusCode() != 200)
        return std::nullopt;
    const nlohmann::json body = nlohmann::json::parse(response.getBody());
    const nlohmann::json value = body.value("value", nlohmann::json());
    if (value.is_array() && !value.empty())
        return value.front();
    if (value.is_null() || value.empty())
        return std::nullopt;
    // Any other kind of "value" is the library's type error.
    return value.at(0);
}

bool SyncUtils::isValidEmail(const std::string& text) {
    static const std::regex pattern(R"(^[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,}$)");
    return std::regex_match(text, pattern);
}

std::string SyncUtils::teamIdForRemoteID(int remoteID, const nlohmann::json& userInfo) {
    if (!isBusinessRemote(remoteID))
        return "local";
    return userInfo.is_object() ? userInfo.value("email", std::string()) : std::string();
}

std::string getWebDAVUserID(const std::string& address, const std::string& username) {
    std::string url = address;
    if (url.empty() || url.back() != '/')
        url += '/';
    Url parsed(UrlUtils::percentEncode(url));
    const std::string scheme = parsed.scheme();
    if (!scheme.empty()) {
        const std::string prefix = scheme + "://";
        const std::size_t found = url.find(prefix);
        if (found != std::string::npos)
            url.erase(found, prefix.size());
    }
    std::uint64_t hash = fnv1a64(url.data(), url.size());
    hash = fnv1a64(username.data(), username.size(), hash);
    return std::to_string(hash);
}

} // namespace Ovelin
