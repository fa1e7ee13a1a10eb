#pragma once

#include <cstdint>
#include <string>

namespace Ovelin {

// One team's row of the team accounts table: who the user is in that team and
// where the team keeps its vaults. The team "local" is the user's own team.
struct TeamAccountInfo {
    TeamAccountInfo() = default;
    TeamAccountInfo(std::string teamId, std::string emailId, std::int32_t cloudId, std::string teamSlug,
                    bool isFirstBusinessTeam, std::int64_t createdTime)
        : team_id(std::move(teamId)), email_id(std::move(emailId)), cloud_id(cloudId),
          team_slug(std::move(teamSlug)), is_first_business_team(isFirstBusinessTeam),
          created_time(createdTime) {}

    std::string team_id;
    std::string email_id;
    // 1 the local team, 15 SharePoint and Microsoft Teams, 16 Google shared drives.
    std::int32_t cloud_id = 0;
    std::string team_slug;
    bool is_first_business_team = false;
    std::int64_t created_time = 0;
};

namespace TeamCloudIds {
inline constexpr std::int32_t kLocal = 1;
inline constexpr std::int32_t kOneDriveTeam = 15;
inline constexpr std::int32_t kGoogleDriveTeam = 16;
} // namespace TeamCloudIds

} // namespace Ovelin
