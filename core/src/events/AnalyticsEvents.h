#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace Ovelin {

// The catalogue of usage-analytics events (name classes and value scales) and
// the builders that log the state of vaults, items, settings, storages and
// browsers. The builders ignore the manager's answers.
class AnalyticsEvents {
public:
    AnalyticsEvents() = delete;

    // "once", "everytime" or "".
    static std::string eventFrequency(const std::string& name);
    static bool isImmediateUploadEvent(const std::string& name);
    static const std::set<std::string>& keepNewestEventNames();
    static bool isKeepNewestEvent(const std::string& name);
    static const std::set<std::string>& neverRemovedEventNames();

    static std::int32_t countBucket(std::int64_t count);
    static std::int32_t vaultCountBucket(std::int64_t count);
    static std::int32_t storageKind(std::int32_t cloudType);

    // The cloud type of a vault's sync worker (1 for a worker without a cloud
    // connection), or none when the vault has no sync worker. Installed by
    // the sync controller; without it every vault counts as not synced.
    using CloudTypeLookup =
        std::function<std::optional<std::int32_t>(const std::string& vaultUuid, const std::string& teamId)>;
    static void setCloudTypeLookup(CloudTypeLookup lookup);

    static void logVaultAdded(const std::string& vaultUuid, const std::string& teamId, bool created);
    static void logItemsCount();
    static void logProxyAndBrowserEvents();
    static void logSecuritySettingEvents();
    static void logVaultAndTemplateEvents();
    static void logStorageConnected();
    static void backfillEvents();
};

} // namespace Ovelin
