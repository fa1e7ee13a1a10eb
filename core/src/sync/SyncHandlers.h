#pragma once

#include <nlohmann/json.hpp>

namespace Ovelin {

// Receiver of the latest-file step of a sync round: exactly one of the first
// three operations ends the step (the permission report may come before it).
class ISyncLatestHandler {
public:
    virtual void handleLatestFileNotFound() = 0;
    virtual void handleLatestFailed(const nlohmann::json& error) = 0;
    virtual void handleLatestDone(const nlohmann::json& result) = 0;
    virtual void handleVaultPermission(const nlohmann::json& permission) = 0;
    virtual ~ISyncLatestHandler() = default;
};

// Receiver of the upload step of a sync round.
class ISyncUploadHandler {
public:
    virtual void handleUploadFailed(const nlohmann::json& error) = 0;
    virtual void handleUploadDone(const nlohmann::json& response) = 0;
    virtual ~ISyncUploadHandler() = default;
};

} // namespace Ovelin
