#pragma once

#include "security/AuthID.h"
#include "teams/ITeamAccount.h"

#include <functional>
#include <memory>
#include <string>

namespace Ovelin {

// Makes the account object of a team from its record. The local team's
// account is built in; the cloud team accounts (SharePoint and Microsoft
// Teams, Google shared drives) register their makers here from their own
// area. A record whose cloud has no registered maker gets no account.
class TeamAccountFactory {
public:
    TeamAccountFactory() = delete;

    using Maker = std::function<std::shared_ptr<ITeamAccount>(const TeamAccountInfo& info, const AuthID& authId,
                                                              const std::string& baseUrl)>;

    static constexpr const char* kGraphBaseUrl = "https://graph.microsoft.com/v1.0";
    static constexpr const char* kGoogleDriveBaseUrl = "https://www.googleapis.com/drive/v3/";

    // Replaces the maker of a cloud id; an empty maker removes it.
    static void registerCloudAccount(std::int32_t cloudId, Maker maker);
    static bool hasCloudAccount(std::int32_t cloudId);

    // The key of the team's stored cloud credentials: the cloud id and the
    // account's e-mail.
    static AuthID authIdFor(const TeamAccountInfo& info);
    static std::string baseUrlFor(std::int32_t cloudId);

    // The account of a cloud team (15, 16) through its registered maker; null
    // for every other cloud id, for a cloud without a maker, and when the maker
    // fails (no stored credentials for the account).
    static std::shared_ptr<ITeamAccount> makeCloudAccount(const TeamAccountInfo& info);
};

} // namespace Ovelin
