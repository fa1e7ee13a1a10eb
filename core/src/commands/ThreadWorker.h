#pragma once

#include "commands/TaskRegistry.h"
#include "utils/DateUtils.h"

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace Ovelin {

// Base of every core background worker. A worker starts its jobs with
// runAsync: the job runs on the system thread pool, and its text result
// reaches the callback through the task registry (on the user-interface thread
// once the desktop layer has set the registry's dispatcher).
//
// A concrete worker calls stopTasks() first thing in its destructor, so that
// no callback reaches it any more and no running job outlives the members the
// job uses; the base repeats it for workers that have no members of their own.
class ThreadWorker {
public:
    ThreadWorker() = default;
    virtual ~ThreadWorker();
    ThreadWorker(const ThreadWorker&) = delete;
    ThreadWorker& operator=(const ThreadWorker&) = delete;

protected:
    // Starts method(args...) at once on a pool thread and returns the new task
    // id; onDone receives the method's result.
    template <class Worker, class... Params, class... Args>
    std::string runAsync(std::string (Worker::*method)(Params...),
                         std::function<void(const std::string&)> onDone, Args&&... args) {
        std::string taskId = generateUuid();
        TaskRegistry& registry = TaskRegistry::instance();
        m_registry.store(&registry);
        registry.registerTask(taskId, this, std::move(onDone));
        auto* self = static_cast<Worker*>(this);
        auto bound = [self, method, taskId, &registry,
                      arguments =
                          std::make_tuple(std::decay_t<Args>(std::forward<Args>(args))...)]() mutable {
            // Counted off however the job ends, once its delivery has run.
            struct Finished {
                TaskRegistry& registry;
                ~Finished() { registry.jobFinished(); }
            } finished{registry};
            std::string result =
                std::apply([self, method](auto&... a) { return (self->*method)(a...); }, arguments);
            registry.completeTask(taskId, result);
        };
        registry.jobStarted();
        try {
            std::lock_guard lock(m_futuresMutex);
            m_futures.push_back(std::async(std::launch::async, std::move(bound)));
        } catch (...) {
            registry.jobFinished();
            registry.removeTask(taskId);
            throw;
        }
        return taskId;
    }

    // Drops this worker's pending callbacks and waits for its running jobs.
    void stopTasks();

    std::vector<std::string> m_texts;

private:
    std::mutex m_futuresMutex;
    std::vector<std::future<void>> m_futures;
    // The registry of the root the latest job was started under.
    std::atomic<TaskRegistry*> m_registry{nullptr};
};

} // namespace Ovelin
