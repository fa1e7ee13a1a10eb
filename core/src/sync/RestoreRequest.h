#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace Ovelin {

// One download of a vault's sync file for a restore. The controller makes it
// and keeps the worker under its id; the worker keeps a copy of its own.
struct RestoreRequest {
    // What the controller does with the downloaded vault.
    enum DownloadType : std::int32_t {
        UserRequested = 0, // reported to the user interface, which finishes the restore
        AutoRestore = 1,   // a vault of the team's registry, restored at once
        HubMount = 2,      // a vault shared through the organisation hub
        DriveMount = 3,    // a shared vault found on a company drive, keys from the hub
    };

    std::string id;
    std::string restore_path; // ends with "/"
    std::string vault_uuid;
    std::string team_id;
    nlohmann::json sync_info;
    nlohmann::json cloud_meta_info;
    bool is_automounting = false;
    bool enable_error_details = false;
    std::int32_t download_type = UserRequested;

    nlohmann::json toJson() const {
        return {{"vault_uuid", vault_uuid},
                {"team_id", team_id},
                {"download_type", download_type},
                {"restore_path", restore_path}};
    }
};

} // namespace Ovelin
