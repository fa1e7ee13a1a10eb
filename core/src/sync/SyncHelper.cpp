#include "sync/SyncHelper.h"

#include "sync/adaptor/RemoteIds.h"

#include <cstdint>

namespace Ovelin {

int SyncHelper::composeErrorCode(int remoteID, int stage, int code) {
    // Unsigned arithmetic wraps instead of overflowing; the result is read as
    // the same 32-bit pattern.
    auto wrap = [](std::int64_t value) { return static_cast<std::uint32_t>(value); };
    std::uint32_t number = (wrap(remoteID) * 100u + wrap(stage)) * 1000u;
    number += code >= 0 ? wrap(code) : wrap(-static_cast<std::int64_t>(code));
    return static_cast<int>(number);
}

std::pair<int, int> SyncHelper::decomposeErrorCode(int number) {
    return {number / 100000, number % 1000};
}

bool SyncHelper::isBusinessCloud(const int& remoteID) {
    return remoteID == RemoteID::OneDriveTeam || remoteID == RemoteID::GoogleDriveTeam;
}

nlohmann::json SyncHelper::errorResponse(const std::string& message, int code) {
    return {{"error", message}, {"error_code", code}, {"success", false}};
}

} // namespace Ovelin
