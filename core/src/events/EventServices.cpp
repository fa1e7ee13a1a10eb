#include "events/EventServices.h"

#include "commands/Core.h"
#include "commands/entities/EntityServices.h"
#include "commands/items/ItemCommandServices.h"
#include "events/AnalyticsEvents.h"
#include "events/AnalyticsManager.h"
#include "events/EventAccount.h"
#include "events/EventCacheManager.h"
#include "events/EventCommandProcessor.h"
#include "events/EventManager.h"
#include "events/UploadServices.h"

#include <set>

namespace Ovelin {

EventCacheManager& EventCacheDB::instance() {
    return Core::instance().eventCacheDB();
}

EventManager& EventManager::instance() {
    return Core::instance().eventManager();
}

AnalyticsManager& AnalyticsManager::instance() {
    return Core::instance().analyticsManager();
}

namespace {

bool isCountEvent(const std::string& name) {
    static const std::set<std::string> counts = {"items_count", "passkeys_count", "totp_count",
                                                 "attachment_count"};
    return counts.count(name) != 0;
}

void logUsageValue(const std::string& name, std::int64_t value) {
    if (isCountEvent(name))
        AnalyticsManager::instance().logAnalyticsEventWithValue(name, value);
    else
        AnalyticsManager::instance().logAnalyticsEvent(name, value, false);
}

// At every unlock: the hub event worker follows the organisation's audit-log
// setting, then the event cache is reconciled with the secure settings.
void openEventCaches() {
    EventManager& events = EventManager::instance();
    if (EventAccount::isAuditLogsEnabled())
        events.enableEventWorker();
    events.handleAppUnlock(EventAccount::auxService());
}

void startAnalytics() {
    AnalyticsManager& analytics = AnalyticsManager::instance();
    analytics.buffer().moveToStore();
    if (analytics.isBackfillRequired())
        analytics.runBackfill();
    analytics.scheduleUpload(0);
}

} // namespace

void installEventServices(Core& core) {
    core.commandRouter().setProcessor("event", [](const std::string& action, const nlohmann::json& data) {
        return EventCommandProcessor::processCommand(action, data);
    });
    core.commandRouter().setSecureEventHandler(
        [](const std::string& action, const nlohmann::json& data, std::unique_ptr<secure_string>& secret) {
            return EventCommandProcessor::processSecureDataCommand(action, data, secret.get());
        });
    core.unlockHooks().openEventCaches = openEventCaches;
    core.unlockHooks().startAnalytics = startAnalytics;

    auto items = ItemCommandServices::hooks();
    items.logItemEvent = [](const std::string& event, const std::string& teamId, const nlohmann::json& data,
                            const nlohmann::json& extra) {
        EventManager::instance().logItemEvent(event, teamId, data, extra, false);
    };
    items.logItemsCount = [] { AnalyticsEvents::logItemsCount(); };
    items.logAnalyticsValue = [](const std::string& name, std::int64_t value) {
        AnalyticsManager::instance().logAnalyticsEventWithValue(name, value);
    };
    ItemCommandServices::install(std::move(items));

    auto entities = EntityServices::hooks();
    entities.logUsageEvent = [](const std::string& name, std::int32_t value) { logUsageValue(name, value); };
    entities.logUsageEventNow = [](const std::string& name, const nlohmann::json& data) {
        AnalyticsManager::instance().logAnalyticsEventNow(name, data);
    };
    entities.logAuditEvent = [](const std::string& category, const std::string& action,
                                const nlohmann::json& data) {
        EventManager::instance().logEventNow(
            EventRequest{category, action, "", data, nlohmann::json::object(), nlohmann::json::object()},
            false);
    };
    entities.logItemEvent = [](const std::string& event, const std::string& teamId,
                               const nlohmann::json& data) {
        EventManager::instance().logItemEvent(event, teamId, data, nlohmann::json::object(), false);
    };
    EntityServices::install(std::move(entities));

    installUploadServices(core);
}

} // namespace Ovelin
