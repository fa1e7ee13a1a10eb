#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace Ovelin {

class ThreadWorker;

// The asynchronous tasks of the core's workers: who started each one, its
// result once it is there, and the callback that receives it. Results are
// handed to their callbacks through the delivery dispatcher, which the desktop
// layer points at its user-interface thread; without one the delivery runs on
// the thread that finished the task.
class TaskRegistry {
public:
    using Callback = std::function<void(const std::string& result)>;
    using Dispatcher = std::function<void(std::function<void()> delivery)>;

    TaskRegistry();
    ~TaskRegistry();
    TaskRegistry(const TaskRegistry&) = delete;
    TaskRegistry& operator=(const TaskRegistry&) = delete;

    static TaskRegistry& instance();

    void setDispatcher(Dispatcher dispatcher);
    void registerTask(const std::string& taskId, ThreadWorker* owner, Callback onDone);
    // Registers a task under a new random id and returns the id.
    std::string registerTask(ThreadWorker* owner, Callback onDone);
    // Stores the result and asks the dispatcher to deliver it. A task keeps
    // its first result; a second one for the same id is dropped.
    void completeTask(const std::string& taskId, const std::string& result);
    void setTaskResult(const std::string& taskId, const std::string& result) { completeTask(taskId, result); }
    // Runs the callback when owner, result and callback are all still
    // registered, removing the task first; otherwise does nothing.
    void deliver(const std::string& taskId);
    void deliverResult(const std::string& taskId) { deliver(taskId); }
    void removeTask(const std::string& taskId);
    // The worker's tasks are never delivered afterwards.
    void removeTasksOfWorker(const ThreadWorker* owner);
    bool hasTask(const std::string& taskId) const;
    // Same as removeTasksOfWorker, but only while the registry still exists:
    // a worker that outlives the registry its jobs reported to has nothing
    // left to drop there. Answers whether the registry still existed.
    static bool removeTasksOfWorkerIn(TaskRegistry* registry, const ThreadWorker* owner);

    // Jobs that report here and have not returned yet (counted by the
    // workers around each job, delivery included). The core root waits for
    // them before the services they reach go.
    void jobStarted();
    void jobFinished();
    void waitForRunningJobs();

private:
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, ThreadWorker*> m_owners;
    std::unordered_map<std::string, std::string> m_results;
    std::unordered_map<std::string, Callback> m_callbacks;
    Dispatcher m_dispatcher;
    std::condition_variable m_jobsDone;
    std::size_t m_runningJobs = 0;
};

} // namespace Ovelin
