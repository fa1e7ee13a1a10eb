#include "foundation/AccountServer.h"

#include <mutex>

namespace Ovelin {

namespace {

struct BaseUrl {
    std::mutex mutex;
    std::string url;
};

BaseUrl& baseUrl() {
    static BaseUrl holder;
    return holder;
}

} // namespace

std::string accountServerBaseUrl() {
    BaseUrl& b = baseUrl();
    std::lock_guard lock(b.mutex);
    return b.url;
}

void setAccountServerBaseUrl(const std::string& url) {
    BaseUrl& b = baseUrl();
    std::lock_guard lock(b.mutex);
    b.url = url;
}

std::atomic<bool>& appExitFlag() {
    static std::atomic<bool> flag{false};
    return flag;
}

} // namespace Ovelin
