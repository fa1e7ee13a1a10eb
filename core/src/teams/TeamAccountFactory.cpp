#include "teams/TeamAccountFactory.h"

#include "foundation/Logger.h"

#include <map>
#include <mutex>

namespace Ovelin {

namespace {

std::mutex& makersMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::int32_t, TeamAccountFactory::Maker>& makers() {
    static std::map<std::int32_t, TeamAccountFactory::Maker> table;
    return table;
}

} // namespace

void TeamAccountFactory::registerCloudAccount(std::int32_t cloudId, Maker maker) {
    std::lock_guard<std::mutex> guard(makersMutex());
    if (maker)
        makers()[cloudId] = std::move(maker);
    else
        makers().erase(cloudId);
}

bool TeamAccountFactory::hasCloudAccount(std::int32_t cloudId) {
    std::lock_guard<std::mutex> guard(makersMutex());
    return makers().count(cloudId) != 0;
}

AuthID TeamAccountFactory::authIdFor(const TeamAccountInfo& info) {
    return AuthID(info.cloud_id, info.email_id);
}

std::string TeamAccountFactory::baseUrlFor(std::int32_t cloudId) {
    if (cloudId == TeamCloudIds::kOneDriveTeam)
        return kGraphBaseUrl;
    if (cloudId == TeamCloudIds::kGoogleDriveTeam)
        return kGoogleDriveBaseUrl;
    return {};
}

std::shared_ptr<ITeamAccount> TeamAccountFactory::makeCloudAccount(const TeamAccountInfo& info) {
    if (info.cloud_id != TeamCloudIds::kOneDriveTeam && info.cloud_id != TeamCloudIds::kGoogleDriveTeam)
        return nullptr;
    Maker maker;
    {
        std::lock_guard<std::mutex> guard(makersMutex());
        auto found = makers().find(info.cloud_id);
        if (found == makers().end())
            return nullptr;
        maker = found->second;
    }
    try {
        return maker(info, authIdFor(info), baseUrlFor(info.cloud_id));
    } catch (const std::exception& e) {
        // Typically no stored cloud credentials for the account yet. The team
        // stays known without its account object, so its vaults still open.
        if (Logger::isLevelEnabled(LogLevel::Debug))
            LogMessage(LogLevel::Debug, "Ovelin::TeamAccountFactory::makeCloudAccount")
                .append("no account for team ")
                .append(info.team_id)
                .append(" : ")
                .append(e.what());
        return nullptr;
    }
}

} // namespace Ovelin
