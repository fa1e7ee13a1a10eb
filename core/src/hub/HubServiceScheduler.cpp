#include "hub/HubServiceScheduler.h"

#include "commands/Core.h"
#include "events/EventUploader.h"
#include "hub/AuxServices.h"
#include "hub/RecoveryHandler.h"
#include "hub/SharingSyncWorker.h"

namespace Ovelin {

HubServiceScheduler::HubServiceScheduler() : HubServiceScheduler(defaultJobs()) {}

HubServiceScheduler::HubServiceScheduler(Jobs jobs) : m_jobs(std::move(jobs)) {
    registerSteps();
}

HubServiceScheduler& HubServiceScheduler::instance() {
    // Lives as long as the hub services, which outlive every worker that
    // continues the chain.
    static HubServiceScheduler* scheduler = new HubServiceScheduler;
    return *scheduler;
}

HubServiceScheduler::Jobs HubServiceScheduler::defaultJobs() {
    Jobs jobs;
    jobs.autoMountVaults = [](const nlohmann::json&) {
        SharingSyncWorker::instance().autoMountBusinessTeamVaults();
    };
    jobs.uploadRecoveryData = [](const nlohmann::json& data) {
        const nlohmann::json force =
            data.is_object() ? data.value("force_upload", nlohmann::json(false)) : nlohmann::json(false);
        RecoveryHandler::uploadRecoveryData(force.is_boolean() && force.get<bool>());
    };
    jobs.syncSharedVaults = [](const nlohmann::json&) {
        SharingSyncWorker::instance().scheduleSharedVaultMetaSync(1);
    };
    jobs.uploadVaultSummary = [](const nlohmann::json&) { Core::instance().eventUploader().start(); };
    jobs.hubConnectionFailed = [] { return AuxServices::instance().hubConnectionState().failed; };
    return jobs;
}

void HubServiceScheduler::registerSteps() {
    std::lock_guard lock(m_mutex);
    m_steps = {
        {1, &HubServiceScheduler::performVaultsAutoMounting},
        {2, &HubServiceScheduler::performRecoveryDataUpload},
        {3, &HubServiceScheduler::performSharingDataUpload},
        {4, &HubServiceScheduler::performAuditDataUpload},
    };
}

void HubServiceScheduler::start(const nlohmann::json& data) {
    {
        std::lock_guard lock(m_mutex);
        m_step = 0;
        m_chainData = data.is_object() ? data : nlohmann::json::object();
    }
    registerSteps();
    runNext(data);
}

void HubServiceScheduler::runNext(const nlohmann::json& data) {
    if (m_jobs.hubConnectionFailed && m_jobs.hubConnectionFailed())
        return;
    Step step;
    nlohmann::json stepData;
    {
        std::lock_guard lock(m_mutex);
        if (m_step == -1)
            return;
        ++m_step;
        const auto found = m_steps.find(m_step);
        if (found == m_steps.end()) {
            m_step = -1;
            return;
        }
        step = found->second;
        stepData = m_chainData;
    }
    if (data.is_object())
        stepData.update(data);
    // Outside the lock: a job that throws continues the chain on this thread.
    step(*this, stepData);
}

int HubServiceScheduler::currentStep() const {
    std::lock_guard lock(m_mutex);
    return m_step;
}

void HubServiceScheduler::runStep(const nlohmann::json& data, const Job& job) {
    try {
        if (!job)
            throw std::runtime_error("No job for this step.");
        job(data);
    } catch (...) {
        runNext(nlohmann::json::object());
    }
}

void HubServiceScheduler::performVaultsAutoMounting(const nlohmann::json& data) {
    runStep(data, m_jobs.autoMountVaults);
}

void HubServiceScheduler::performRecoveryDataUpload(const nlohmann::json& data) {
    runStep(data, m_jobs.uploadRecoveryData);
}

void HubServiceScheduler::performSharingDataUpload(const nlohmann::json& data) {
    runStep(data, m_jobs.syncSharedVaults);
}

void HubServiceScheduler::performAuditDataUpload(const nlohmann::json& data) {
    runStep(data, m_jobs.uploadVaultSummary);
}

} // namespace Ovelin
