#pragma once

#include "security/AuthID.h"
#include "security/SecureJson.h"
#include "sync/cloud/OAuthClientInfo.h"
#include "sync/adaptor/IRemoteAdaptor.h"
#include "sync/adaptor/TeamShareInfo.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace Ovelin {

// Builds the storage adaptor of a vault from its sync information.
class SyncUtils {
public:
    SyncUtils() = delete;

    // Makes the adaptor of one cloud backend; the account's id is present for
    // every backend that needs credentials.
    using AdaptorMaker = std::function<std::unique_ptr<IRemoteAdaptor>(
        int remoteID, const nlohmann::json& syncInfo, const std::optional<AuthID>& authID,
        bool enableErrorDetails)>;

    // Throws std::runtime_error without "cloud_id", without the credentials a
    // cloud needs, and for a backend that is not supported; a member of the
    // wrong type throws the JSON library's type error.
    static std::unique_ptr<IRemoteAdaptor> createRemote(const nlohmann::json& syncInfo,
                                                        bool enableErrorDetails);
    static std::unique_ptr<IRemoteAdaptor> createAdaptorForRemoteID(int remoteID,
                                                                    const nlohmann::json& syncInfo,
                                                                    const std::optional<AuthID>& authID,
                                                                    bool enableErrorDetails);
    // From "shared_vault_info"; null or empty gives an empty record.
    static TeamShareInfo buildTeamShareInfo(const nlohmann::json& sharedVaultInfo);

    // What a Google Workspace vault may reach: for the primary space
    // (syncType 0) the access the user granted ("has_drive_access",
    // "has_appdata_access"; an absent member counts as granted) and whether the
    // organisation's application configuration applies; nothing otherwise.
    struct DriveAccess {
        std::set<std::string> names;
        bool useAppConfiguration = false;
    };
    static DriveAccess googleDriveTeamAccess(const nlohmann::json& syncInfo, const TeamShareInfo& share);

    // The cloud backends register their adaptor constructors here when the
    // core starts; a backend without one is answered as not supported. An
    // empty maker removes the registration.
    static void installAdaptorMaker(int remoteID, AdaptorMaker maker);

    // Backends whose adaptor needs stored credentials.
    static bool needsCredentials(int remoteID);

    // ---- sign-in ------------------------------------------------------------

    // What a sign-in address builder is told besides the client record.
    struct AuthUrlOptions {
        bool business = false;        // remote ID 15 or 16
        std::string hostedDomain;     // Google Workspace: "hd" of the request (16 only)
        bool showHostedDomain = false; // "show_hosted_domain" (16 only)
        // OneDrive: null for 12; for 15 {"additional_scopes": [...], "policy_data": {...}}.
        nlohmann::json policyAndScopes;
    };
    // {"success", "auth_url"} of a backend's sign-in address.
    using AuthUrlBuilder = std::function<nlohmann::json(const OAuthClientInfo& client, const AuthUrlOptions& options)>;
    // The user-information result of a finished sign-in: {"result", "cloud_id", "cloud",
    // "user_info", "auth_info", ...}, or {"error", "error_code", "result": false}.
    using UserInfoPreparer = std::function<secure_json(const nlohmann::json& request, int remoteID)>;
    // The cloud backends register these when the core starts; an empty function removes one.
    static void installAuthUrlBuilder(int remoteID, AuthUrlBuilder builder);
    static void installUserInfoPreparer(int remoteID, UserInfoPreparer preparer);

    // The sign-in address of request "cloud_id" (builder's JSON unchanged);
    // {"success": false} without a cloud_id; null for a backend without one.
    static nlohmann::json getAuthUrlForRemoteID(const nlohmann::json& request);
    // The account of a finished sign-in. Business accounts (15, 16) must pass
    // verifyAllowedDomain, whose CommandException leaves this function.
    static secure_json getUserInformationForRemoteID(const nlohmann::json& request);
    // verifyAllowedDomain for remote IDs 15 and 16; nothing for the others.
    static void validateBusinessCloudAccount(const secure_json& result, int remoteID);
    // True when "hd", else the e-mail's domain, is one of the organisation's
    // domains (exact match). Throws CommandException -1 for an empty or
    // malformed e-mail and -960 with {"allowed_domains", "email"} otherwise.
    static bool verifyAllowedDomain(const secure_json& result);
    // The first organisation of the Microsoft Graph organisation query made
    // with this "Authorization" value; none for a non-200 answer or no organisation.
    static std::optional<nlohmann::json> getOrganisationDetails(const std::string& authorization);
    static bool isValidEmail(const std::string& text);
    // "local" for personal clouds; the account's e-mail for 15 and 16.
    static std::string teamIdForRemoteID(int remoteID, const nlohmann::json& userInfo);
};

// The "user_id" of a WebDAV, Nextcloud or Wi-Fi sync login: 64-bit FNV-1a, as
// decimal text, of the address without its scheme and "://", ending in "/",
// followed by the user name. Throws Url::parse_error for an unparsable address.
std::string getWebDAVUserID(const std::string& address, const std::string& username);

} // namespace Ovelin
