#include "events/IEventUploadScheduler.h"

#include <mutex>

namespace Ovelin {

namespace {

std::mutex& factoryMutex() {
    static std::mutex m;
    return m;
}

IEventUploadScheduler::Factory& storedFactory() {
    static IEventUploadScheduler::Factory factory;
    return factory;
}

} // namespace

void IEventUploadScheduler::setFactory(Factory factory) {
    std::lock_guard lock(factoryMutex());
    storedFactory() = std::move(factory);
}

std::unique_ptr<IEventUploadScheduler> IEventUploadScheduler::create(EventDBManager& owner, Kind kind) {
    Factory factory;
    {
        std::lock_guard lock(factoryMutex());
        factory = storedFactory();
    }
    return factory ? factory(owner, kind) : nullptr;
}

} // namespace Ovelin
