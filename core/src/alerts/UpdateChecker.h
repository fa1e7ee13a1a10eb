#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <string>

namespace Ovelin {

// Asks the maker's alert service in the background for new website security
// data, a newer application version and advisories; stores the data, starts
// a compromised-password check for newer breaches and turns the answer into
// alert notifications.
class UpdateChecker {
public:
    using Clock = std::function<std::uint64_t()>;

    UpdateChecker() = default;
    ~UpdateChecker();
    UpdateChecker(const UpdateChecker&) = delete;
    UpdateChecker& operator=(const UpdateChecker&) = delete;

    static UpdateChecker& instance();

    void setClock(Clock clock);

    // After every unlock: checks unless the last success is at most 12 hours old.
    void onOvelinAppUnlocked();
    void startUpdate(bool manual);
    bool isAutoCheckDisabled() const;
    void setAutoCheckDisabled(bool disabled);

    void fetchUpdateInfo();
    void onNetworkResponseRecevied(const std::string& text);
    static void reduceToUpdateInfo(nlohmann::json& response);
    static nlohmann::json failureObject(std::int32_t statusCode);

    std::uint64_t getLastCheckTime() const { return lastCheckTime.load(); }
    bool isCheckRunning() const { return checkRunning.load(); }
    // Waits for the latest check (tests and shutdown).
    void waitForCheck();

private:
    std::uint64_t now() const;

    std::atomic<std::uint64_t> lastCheckTime{0};
    std::atomic<bool> manualCheck{false};
    std::atomic<bool> checkRunning{false};
    std::atomic<bool> autoCheckDisabled{false};
    std::mutex taskMutex;
    std::future<void> pendingTask;
    mutable std::mutex clockMutex;
    Clock clock;
};

} // namespace Ovelin
