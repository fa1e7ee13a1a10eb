#include "network/ISystemProxyLookup.h"

#include <mutex>

namespace Ovelin {

namespace {

struct Holder {
    std::mutex mutex;
    std::shared_ptr<ISystemProxyLookup> lookup;
};

Holder& holder() {
    static Holder instance;
    return instance;
}

} // namespace

std::shared_ptr<ISystemProxyLookup> systemProxyLookup() {
    Holder& h = holder();
    std::lock_guard lock(h.mutex);
    return h.lookup;
}

void setSystemProxyLookup(std::shared_ptr<ISystemProxyLookup> lookup) {
    Holder& h = holder();
    std::lock_guard lock(h.mutex);
    h.lookup = std::move(lookup);
}

} // namespace Ovelin
