#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <utility>

namespace Ovelin {

// Small stateless helpers shared by the sync worker, its controller and the
// cloud transfer callbacks.
class SyncHelper {
public:
    SyncHelper() = delete;

    // A sync error number packs the backend's remote ID, the stage of the
    // round and the underlying code: remoteID * 100000 + stage * 1000 + |code|
    // (32-bit wrapping arithmetic).
    static int composeErrorCode(int remoteID, int stage, int code);
    // (remote ID, code) read back from a number; the stage is not recovered.
    static std::pair<int, int> decomposeErrorCode(int number);
    // The business team drives (OneDrive of Microsoft 365, Google Workspace).
    static bool isBusinessCloud(const int& remoteID);
    static nlohmann::json errorResponse(const std::string& message, int code);
};

} // namespace Ovelin
