#pragma once

#include <cstdint>

namespace Ovelin {

// Delivers stored usage events to the account server. Until one is
// registered with the analytics manager the events stay stored.
class IAnalyticsUploader {
public:
    virtual ~IAnalyticsUploader() = default;
    // 0 means shortly (2 seconds).
    virtual void scheduleUpload(std::uint64_t seconds) = 0;
};

} // namespace Ovelin
