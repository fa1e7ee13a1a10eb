#include "commands/TaskRegistry.h"

#include "commands/Core.h"
#include "foundation/AccountServer.h"
#include "utils/DateUtils.h"

#include <unordered_set>

namespace Ovelin {

namespace {

// The registries that exist now, so that a worker never reaches one that is gone.
std::mutex g_liveMutex;
std::unordered_set<const TaskRegistry*>& liveRegistries() {
    static auto* live = new std::unordered_set<const TaskRegistry*>;
    return *live;
}

} // namespace

TaskRegistry::TaskRegistry() {
    std::lock_guard lock(g_liveMutex);
    liveRegistries().insert(this);
}

TaskRegistry::~TaskRegistry() {
    std::lock_guard lock(g_liveMutex);
    liveRegistries().erase(this);
}

bool TaskRegistry::removeTasksOfWorkerIn(TaskRegistry* registry, const ThreadWorker* owner) {
    // Held throughout, so that the registry cannot go while its tasks are dropped.
    std::lock_guard lock(g_liveMutex);
    if (!registry || liveRegistries().count(registry) == 0)
        return false;
    registry->removeTasksOfWorker(owner);
    return true;
}

void TaskRegistry::jobStarted() {
    std::lock_guard lock(m_mutex);
    ++m_runningJobs;
}

void TaskRegistry::jobFinished() {
    {
        std::lock_guard lock(m_mutex);
        if (m_runningJobs > 0)
            --m_runningJobs;
        if (m_runningJobs != 0)
            return;
    }
    m_jobsDone.notify_all();
}

void TaskRegistry::waitForRunningJobs() {
    std::unique_lock lock(m_mutex);
    m_jobsDone.wait(lock, [this] { return m_runningJobs == 0; });
}

TaskRegistry& TaskRegistry::instance() {
    return Core::instance().taskRegistry();
}

void TaskRegistry::setDispatcher(Dispatcher dispatcher) {
    std::lock_guard lock(m_mutex);
    m_dispatcher = std::move(dispatcher);
}

void TaskRegistry::registerTask(const std::string& taskId, ThreadWorker* owner, Callback onDone) {
    std::lock_guard lock(m_mutex);
    m_owners[taskId] = owner;
    m_callbacks[taskId] = std::move(onDone);
}

std::string TaskRegistry::registerTask(ThreadWorker* owner, Callback onDone) {
    std::string taskId = generateUuid();
    registerTask(taskId, owner, std::move(onDone));
    return taskId;
}

void TaskRegistry::completeTask(const std::string& taskId, const std::string& result) {
    Dispatcher dispatcher;
    {
        std::lock_guard lock(m_mutex);
        if (m_owners.find(taskId) == m_owners.end())
            return;
        if (!m_results.emplace(taskId, result).second)
            return;
        dispatcher = m_dispatcher;
    }
    if (appExitFlag().load())
        return;
    if (dispatcher)
        dispatcher([this, taskId] {
            // A delivery queued on the user-interface thread may run after
            // the root and its registry are gone.
            {
                std::lock_guard lock(g_liveMutex);
                if (liveRegistries().count(this) == 0)
                    return;
            }
            deliver(taskId);
        });
    else
        deliver(taskId);
}

void TaskRegistry::deliver(const std::string& taskId) {
    Callback callback;
    std::string result;
    {
        std::lock_guard lock(m_mutex);
        auto owner = m_owners.find(taskId);
        auto stored = m_results.find(taskId);
        auto cb = m_callbacks.find(taskId);
        if (owner == m_owners.end() || stored == m_results.end() || cb == m_callbacks.end())
            return;
        callback = std::move(cb->second);
        result = std::move(stored->second);
        m_owners.erase(owner);
        m_results.erase(stored);
        m_callbacks.erase(cb);
    }
    if (callback)
        callback(result);
}

void TaskRegistry::removeTask(const std::string& taskId) {
    std::lock_guard lock(m_mutex);
    m_owners.erase(taskId);
    m_results.erase(taskId);
    m_callbacks.erase(taskId);
}

void TaskRegistry::removeTasksOfWorker(const ThreadWorker* owner) {
    std::lock_guard lock(m_mutex);
    for (auto it = m_owners.begin(); it != m_owners.end();) {
        if (it->second == owner) {
            m_results.erase(it->first);
            m_callbacks.erase(it->first);
            it = m_owners.erase(it);
        } else {
            ++it;
        }
    }
}

bool TaskRegistry::hasTask(const std::string& taskId) const {
    std::lock_guard lock(m_mutex);
    return m_owners.count(taskId) != 0;
}

} // namespace Ovelin
