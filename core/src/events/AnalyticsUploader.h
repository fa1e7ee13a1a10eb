#pragma once

#include "commands/ThreadWorker.h"
#include "events/AnalyticsRecord.h"
#include "events/IAnalyticsUploader.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace Ovelin {

class AnalyticsManager;

// Delivers the logged usage events to the account server in batches of 50:
// a run 2 seconds after each unlock or prompt-upload request, then every 12
// hours after a success and 5 minutes after a failure. Only the events of
// batches the server accepted are marked uploaded.
class AnalyticsUploader : public IAnalyticsUploader, public ThreadWorker {
public:
    static constexpr std::size_t kBatchSize = 50;
    static constexpr std::uint64_t kSuccessSeconds = 43200;
    static constexpr std::uint64_t kRetrySeconds = 300;
    static constexpr std::int32_t kMaxStoredRows = 1000;

    // Sends one request body to the account server; its reply's "success"
    // tells whether the batch was accepted.
    using Sender = std::function<nlohmann::json(const nlohmann::json& body)>;

    explicit AnalyticsUploader(AnalyticsManager& manager);
    ~AnalyticsUploader() override;

    // Process-wide; null restores the account server client.
    static void setSender(Sender sender);

    void scheduleUpload(std::uint64_t seconds) override;
    void onUploadTimer(const std::string& data);
    std::string runUpload();
    void onUploadFinished(const std::string& result);
    nlohmann::json uploadAllAnalytics(const std::vector<AnalyticsRecord>& records);
    static nlohmann::json uploadHeader();

private:
    std::string collectAndUpload();

    AnalyticsManager& m_manager;
    std::mutex m_timerMutex;
    std::string m_timerKey;
    bool m_stopped = false;
};

} // namespace Ovelin
