#include "commands/ThreadWorker.h"

namespace Ovelin {

ThreadWorker::~ThreadWorker() {
    stopTasks();
}

void ThreadWorker::stopTasks() {
    // The registry the jobs reported to, never the current root's: a worker
    // that never started a job, or outlived its root, has no callbacks left
    // anywhere, and asking for the current root here would make a new one.
    TaskRegistry::removeTasksOfWorkerIn(m_registry.load(), this);
    std::vector<std::future<void>> running;
    {
        std::lock_guard lock(m_futuresMutex);
        running.swap(m_futures);
    }
    for (auto& future : running) {
        if (future.valid())
            future.wait();
    }
}

} // namespace Ovelin
