#pragma once

#include "commands/ThreadWorker.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace Ovelin {

// Sends the organisation's hub, on the organisation's schedule, the audit
// summary of the user's business vaults and, after each accepted summary, the
// waiting rows of the older audit event table. Switched on and configured by
// the account's "vault_summary" hub settings; once started it keeps running
// cycles, each ending by arming the next.
class EventUploader : public ThreadWorker {
public:
    static constexpr std::int32_t kNotSet = 2147483647;
    static constexpr std::int32_t kFailedHubRetrySeconds = 15;
    // Whole Unix seconds; a seam for the delay rule and the counters.
    using Clock = std::function<std::int64_t()>;

    EventUploader();
    ~EventUploader() override;

    static EventUploader& instance();

    // Throws CommandException(-1, "Vault summary is not enabled.") when the
    // hub settings do not switch the summary on.
    void start();
    void stop();
    // -1 lets the uploader choose the delay.
    void scheduleUpload(std::int32_t delaySeconds);
    std::int32_t getScheduleTime();
    // One summary upload on the caller's thread; {"success":false} when off.
    std::string uploadVaultSummaryNow();

    void applySettings(const std::string& email, const nlohmann::json& settings);
    void onScheduleTimer(const std::string& data);
    std::string doUploadVaultAudit();
    void handleVaultAuditUpload(const std::string& reply);
    std::string doUploadEvents();
    void handleEventsUpload(const std::string& reply);

    void setClock(Clock clock);
    bool hasPendingTimer() const;

private:
    struct Settings {
        std::string email;
        std::string teamId;
        std::int32_t thresholdCount = kNotSet;
        std::int32_t thresholdTime = kNotSet;
        bool cloudTarget = false;
    };
    Settings settings() const;
    std::int64_t now() const;
    void cancelTimer();

    mutable std::mutex m_mutex; // settings, timer key and clock
    Settings m_settings;
    std::string m_timerKey;
    bool m_stopped = false;
    Clock m_clock;
};

} // namespace Ovelin
