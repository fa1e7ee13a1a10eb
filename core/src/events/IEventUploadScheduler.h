#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

namespace Ovelin {

class EventDBManager;

// The timer-driven uploader of stored audit events to the organisation's hub.
// Until an uploader is registered no scheduler is made: events simply stay in
// their store, not uploaded, and nothing is lost.
class IEventUploadScheduler {
public:
    enum class Kind {
        Hub,   // events of the secure settings store
        Cache, // events cached while the application was locked
    };
    // (store whose rows it uploads, kind) -> the scheduler, or null.
    using Factory = std::function<std::unique_ptr<IEventUploadScheduler>(EventDBManager& owner, Kind kind)>;

    virtual ~IEventUploadScheduler() = default;

    virtual void scheduleEventUpload(std::uint64_t delaySeconds) = 0;
    virtual void scheduleCacheEventsUpload(std::int64_t delaySeconds) = 0;
    // The hub kind follows the organisation's audit-log configuration that
    // its event worker keeps: read for the upload interval, replaced by the
    // configuration the hub sends back.
    using ConfigReader = std::function<nlohmann::json()>;
    using ConfigWriter = std::function<void(const nlohmann::json&)>;
    virtual void setConfiguration(ConfigReader, ConfigWriter) {}

    static void setFactory(Factory factory);
    static std::unique_ptr<IEventUploadScheduler> create(EventDBManager& owner, Kind kind);
};

} // namespace Ovelin
