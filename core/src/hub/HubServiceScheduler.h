#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <mutex>
#include <unordered_map>

namespace Ovelin {

// Chains the hub's background jobs after each set-up of the hub services:
// 1 mounting the shared vaults, 2 the recovery data upload, 3 the shared-vault
// sync, 4 the vault summary upload. A step only starts its job; the job's
// completion handler moves the chain on with runNext. A job that cannot start
// (it throws) moves the chain on at once. A failed hub connection halts the
// chain where it is until the next start.
class HubServiceScheduler {
public:
    using Job = std::function<void(const nlohmann::json& data)>;
    // The four jobs and the hub connection check; the default binds the
    // core's workers.
    struct Jobs {
        Job autoMountVaults;
        Job uploadRecoveryData;
        Job syncSharedVaults;
        Job uploadVaultSummary;
        std::function<bool()> hubConnectionFailed;
    };

    HubServiceScheduler();
    explicit HubServiceScheduler(Jobs jobs);

    // The scheduler of the hub services.
    static HubServiceScheduler& instance();
    static Jobs defaultJobs();

    // Begins a new chain at step 1, whatever the current step.
    void start(const nlohmann::json& data);
    void runNext(const nlohmann::json& data);
    int currentStep() const;

private:
    using Step = std::function<void(HubServiceScheduler&, const nlohmann::json&)>;

    void registerSteps();
    void runStep(const nlohmann::json& data, const Job& job);
    void performVaultsAutoMounting(const nlohmann::json& data);
    void performRecoveryDataUpload(const nlohmann::json& data);
    void performSharingDataUpload(const nlohmann::json& data);
    void performAuditDataUpload(const nlohmann::json& data);

    Jobs m_jobs;
    mutable std::mutex m_mutex;
    int m_step = -1;
    // The data the chain was started with; every step sees it, so the
    // recovery upload still knows whether the user's keys were just set up.
    nlohmann::json m_chainData = nlohmann::json::object();
    std::unordered_map<int, Step> m_steps;
};

} // namespace Ovelin
