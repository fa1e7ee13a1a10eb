#include "commands/ThreadWorker.h"

namespace Ovelin {

ThreadWorker::~ThreadWorker() {
    stopTasks();
}

void ThreadWorker::stopTasks() {
    TaskRegistry::instance().removeTasksOfWorker(this);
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
