#include "favicon/FaviconServices.h"

#include "commands/Core.h"
#include "commands/entities/EntityServices.h"
#include "favicon/FaviconController.h"
#include "items/ItemJsonServices.h"

namespace Ovelin {

void installFaviconServices(Core& core) {
    // Looked up at each call: the core root of the moment owns the controller.
    const auto controller = [] { return &FaviconController::instance(); };

    auto entity = EntityServices::hooks();
    if (!entity.isFaviconEnabled)
        entity.isFaviconEnabled = [controller] { return controller()->isFaviconEnabled(); };
    if (!entity.getOrFetchFavUrl)
        entity.getOrFetchFavUrl = [controller](const std::string& domain, nlohmann::json& request, bool replace) {
            return controller()->getOrFetchFavUrlForDomain(domain, request, replace);
        };
    if (!entity.updateAllFavUrls)
        entity.updateAllFavUrls = [controller](std::int32_t reason, const nlohmann::json& items) {
            controller()->updateAllFavUrlsAndNotify(reason, items);
        };
    if (!entity.queryFaviconLastStatus)
        entity.queryFaviconLastStatus = [controller] { controller()->retryIfLastQueryFailed(); };
    if (!entity.faviconEnabledChanged)
        entity.faviconEnabledChanged = [controller](bool enabled) { controller()->favIconEnabledChanged(enabled); };
    EntityServices::install(std::move(entity));

    auto json = ItemJsonServices::hooks();
    if (!json.storedFavUrlForDomain)
        json.storedFavUrlForDomain = [controller](const std::string& domain) {
            return controller()->getStoredFavUrlForDomain(domain);
        };
    if (!json.storedFavUrlsForDomains)
        json.storedFavUrlsForDomains = [controller](const std::vector<std::string>& domains) {
            return controller()->getStoredFavUrls(domains);
        };
    ItemJsonServices::install(std::move(json));

    auto jobs = core.netCommandProcessor().getJobs();
    if (!jobs.updateAllFavUrls)
        jobs.updateAllFavUrls = [controller](int reason, const nlohmann::json& items) {
            controller()->updateAllFavUrlsAndNotify(reason, items);
        };
    core.netCommandProcessor().setJobs(std::move(jobs));
}

} // namespace Ovelin
