#pragma once

#include <cstdint>
#include <string>

namespace Ovelin {

// Where a business vault lives in a shared drive, as the business adaptors
// receive it.
struct TeamShareInfo {
    std::string driveId;
    std::string sharedFolderId;
    std::string parentFolderId;
    std::string folderName;
    std::int32_t syncType = 0;
    std::string vaultSpaceId;
    std::string vaultSpaceName;
    std::string channelId;
    std::string webUrl;
};

} // namespace Ovelin
