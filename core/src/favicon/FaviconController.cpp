#include "favicon/FaviconController.h"

#include "commands/Core.h"
#include "commands/NotificationManager.h"
#include "commands/items/ItemCommandServices.h"
#include "foundation/AccountServer.h"
#include "foundation/Config.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "items/Item.h"
#include "items/ItemManager.h"
#include "network/HttpClient.h"
#include "security/SecureSettings.h"
#include "url/UrlUtils.h"
#include "utils/DateUtils.h"
#include "utils/FileUtils.h"
#include "vault/IconManager.h"
#include "vault/Vault.h"
#include "vault/VaultSettings.h"

#include <arpa/inet.h>

#include <algorithm>
#include <iterator>
#include <string_view>
#include <thread>
#include <tuple>
#include <unordered_set>

namespace Ovelin {

namespace {

constexpr const char* kEnabledKey = "SP_USE_FAV_URL_ICONS_NEW";
constexpr const char* kLastStatusKey = "fav_icon_query_last_status";
constexpr const char* kLastTriedKey = "fav_last_tried";
constexpr const char* kLastRefreshKey = "last_fav_domain_refresh";
constexpr const char* kForceUpdateKey = "fav_force_update";
constexpr const char* kPrimary = "primary";
constexpr const char* kLocal = "local";
// The maker's REST service, used when the configuration names none.
constexpr const char* kDefaultRestServiceBaseUrl = "https://rest.ovelin.app/";
constexpr std::int64_t kDaySeconds = 86400;

void debug(const char* context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

SecureSettings& settings() {
    return SecureSettings::instance();
}

std::vector<std::string> sortedUnique(std::vector<std::string> list) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
}

std::vector<std::string> difference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::string> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

std::vector<std::string> validHosts(const std::vector<std::string>& hosts) {
    std::vector<std::string> out;
    for (const auto& host : hosts)
        if (FaviconController::isValidHost(host))
            out.push_back(host);
    return out;
}

// Values of an array or of an object, in order; nothing for other JSON.
std::vector<const nlohmann::json*> elementsOf(const nlohmann::json& value) {
    std::vector<const nlohmann::json*> out;
    if (value.is_array() || value.is_object())
        for (const auto& element : value)
            out.push_back(&element);
    return out;
}

std::string textMember(const nlohmann::json& element, const char* name) {
    if (!element.is_object() || !element.contains(name) || element[name].is_null())
        return {};
    return element[name].get<std::string>();
}

void notify(const std::string& name, const nlohmann::json& data, const std::string& vaultUuid = "all",
            const std::string& teamId = "all-teams") {
    NotificationManager::instance().notify(name, "icon", data.dump(), vaultUuid, teamId);
}

nlohmann::json urlMap(const std::map<std::string, std::string>& found) {
    nlohmann::json map = nlohmann::json::object();
    for (const auto& [host, url] : found)
        map[host] = url;
    return map;
}

} // namespace

FaviconController::FaviconController() = default;

FaviconController::~FaviconController() {
    waitForRuns();
}

FaviconController& FaviconController::instance() {
    return Core::instance().faviconController();
}

void FaviconController::setTransport(Transport transport) {
    std::lock_guard lock(m_mutex);
    m_transport = std::move(transport);
}

void FaviconController::setOpenVaults(OpenVaults openVaults) {
    std::lock_guard lock(m_mutex);
    m_openVaults = std::move(openVaults);
}

void FaviconController::setClock(Clock clock) {
    std::lock_guard lock(m_mutex);
    m_clock = std::move(clock);
}

std::int64_t FaviconController::now() const {
    Clock clock;
    {
        std::lock_guard lock(m_mutex);
        clock = m_clock;
    }
    return clock ? clock() : static_cast<std::int64_t>(currentTimeSeconds());
}

std::vector<std::shared_ptr<Vault>> FaviconController::openVaults() const {
    OpenVaults source;
    {
        std::lock_guard lock(m_mutex);
        source = m_openVaults;
    }
    return source ? source() : Core::instance().teamManager().getAllOpenVaults();
}

HttpResponse FaviconController::send(const HttpRequest& request) const {
    Transport transport;
    {
        std::lock_guard lock(m_mutex);
        transport = m_transport;
    }
    return transport ? transport(request) : HttpClient::performQuery(request);
}

void FaviconController::startTask(std::function<void()> task) {
    auto run = [task = std::move(task)]() {
        try {
            task();
        } catch (const std::exception& e) {
            debug("Ovelin::FaviconController", e.what());
        } catch (...) {
        }
    };
    std::lock_guard lock(m_mutex);
    m_runs.push_back(std::async(std::launch::async, std::move(run)).share());
}

void FaviconController::waitForRuns() {
    std::vector<std::shared_future<void>> runs;
    {
        std::lock_guard lock(m_mutex);
        runs = m_runs;
    }
    // Waited for outside the lock: the runs themselves take it.
    for (const auto& run : runs)
        run.wait();
}

// ---- switches ---------------------------------------------------------------

bool FaviconController::isFaviconEnabled() const {
    if (!settings().isOpen() || settings().getIntValueForKey(kEnabledKey, 0, kPrimary, kLocal) == 0)
        return false;
    const auto& disabled = ItemCommandServices::hooks().websiteIconsDisabled;
    return !(disabled && disabled());
}

void FaviconController::favIconEnabledChanged(bool enabled) {
    if (enabled) {
        updateAllFavUrlsAndNotify(static_cast<std::int32_t>(FavIconRefreshReason::EnabledChanged),
                                  nlohmann::json::object());
    } else if (!removeAllFavs()) {
        debug("Ovelin::FaviconController::favIconEnabledChanged",
              "Error during clearing out all fav domains from securesettings");
    }
    settings().setIntValueForKey(kEnabledKey, enabled ? 1 : 0, kPrimary, kLocal);
    NotificationManager::instance().notify("favicon_enabled_changed", "master",
                                           nlohmann::json{{"enabled", enabled}}.dump(), "all", "all-teams");
}

// ---- runs -------------------------------------------------------------------

void FaviconController::updateAllFavUrlsAndNotify(std::int32_t reason, const nlohmann::json& data) {
    if (!isFaviconEnabled())
        return;
    startTask([this, reason, data]() { runFull(reason, data); });
}

void FaviconController::updateFavUrlAndNotify(std::int32_t reason, const std::string& host) {
    if (!isFaviconEnabled())
        return;
    const bool onItemChange = reason == static_cast<std::int32_t>(FavIconRefreshReason::ItemAdded) ||
                              reason == static_cast<std::int32_t>(FavIconRefreshReason::ItemUpdated);
    if (onItemChange && !getStoredFavUrlForDomain(host).empty())
        return;
    startTask([this, reason, host]() { runSingle(reason, host); });
}

void FaviconController::runFull(std::int32_t reason, nlohmann::json data) {
    if (!data.is_object())
        data = nlohmann::json::object();
    data["reason"] = reason;
    std::int32_t code = addNewItemDomains();
    std::map<std::string, std::string> found;
    if (code == 0) {
        const auto fresh = getPendingFavDomains(-1);
        const auto queued = getPendingFavDomains(0);
        if (fresh.empty() && queued.empty())
            return;
        QueryResult result = updateAllFavUrls(fresh, queued);
        code = result.code;
        found = std::move(result.found);
        if (code == 0 && found.empty()) {
            data["fav_domain_url_list"] = urlMap(getFoundFavUrls());
            notify("favicon_finished", data);
            return;
        }
    }
    data["error_code"] = code;
    data["error_type"] = errorTypeForCode(code);
    data["fav_domain_url_list"] = code == 0 ? urlMap(found) : nlohmann::json::object();
    notify(code != 0 ? "favicon_download_fail" : "favicon_finished", data);
}

void FaviconController::runSingle(std::int32_t reason, const std::string& host) {
    if (host.empty())
        return;
    QueryResult result = updateAllFavUrls({host}, {});
    nlohmann::json data{{"domain", nlohmann::json::array({host})}};
    data["error_code"] = result.code;
    data["error_type"] = errorTypeForCode(result.code);
    data["reason"] = reason;
    data["fav_domain_url_list"] = urlMap(result.found);
    notify(result.code != 0 ? "favicon_download_fail" : "favicon_finished", data);
}

std::string FaviconController::getOrFetchFavUrlForDomain(const std::string& host, const nlohmann::json& data,
                                                         bool force) {
    nlohmann::json request = data.is_object() ? data : nlohmann::json::object();
    const std::string vaultUuid = textMember(request, "vault_uuid");
    std::string teamId = textMember(request, "team_id");
    if (teamId.empty())
        teamId = kLocal;
    if (!isValidHost(host)) {
        request["reason"] = static_cast<std::int32_t>(FavIconRefreshReason::SingleDomain);
        request["error_code"] = -4;
        request["error_type"] = errorTypeForCode(-4);
        debug("Ovelin::FaviconController::getOrFetchFavUrlForDomain", "Invalid domain sent");
        notify("favicon_download_fail", request, vaultUuid, teamId);
        return {};
    }
    const std::string stored = getStoredFavUrlForDomain(host);
    if (stored.empty() || force) {
        std::thread fetch([&] {
            try {
                fetchOnDemand(host, request, stored);
            } catch (const std::exception& e) {
                debug("Ovelin::FaviconController::getOrFetchFavUrlForDomain", e.what());
            }
        });
        fetch.join();
    }
    return stored;
}

void FaviconController::fetchOnDemand(const std::string& host, nlohmann::json data, const std::string& stored) {
    const QueryResult result = updateAllFavUrls({host}, {});
    const std::int32_t code = result.code == 0 && result.found.empty() ? -3 : result.code;
    data["error_code"] = code;
    data["error_type"] = errorTypeForCode(code);
    data["reason"] = static_cast<std::int32_t>(FavIconRefreshReason::SingleDomain);
    const std::string vaultUuid = textMember(data, "vault_uuid");
    std::string teamId = textMember(data, "team_id");
    if (teamId.empty())
        teamId = kLocal;
    if (code == 0) {
        data["fav_url"] = getStoredFavUrlForDomain(host);
        notify("favicon_single_downloaded", data, vaultUuid, teamId);
    } else if (stored.empty()) {
        notify("favicon_download_fail", data, vaultUuid, teamId);
    }
}

void FaviconController::retryIfLastQueryFailed() {
    if (settings().getIntValueForKey(kLastStatusKey, 0, kPrimary, kLocal) != 0)
        return;
    std::thread retry([this] {
        try {
            runFull(static_cast<std::int32_t>(FavIconRefreshReason::RetryAfterFailure), nlohmann::json::object());
        } catch (const std::exception& e) {
            debug("Ovelin::FaviconController::retryIfLastQueryFailed", e.what());
        }
    });
    retry.join();
}

// ---- the favicon service ----------------------------------------------------

std::string FaviconController::endpoint() {
    std::string base = Config::instance().getRestServiceBaseUrl();
    if (base.empty())
        base = kDefaultRestServiceBaseUrl;
    return base + "favicon/";
}

std::string FaviconController::requestBody(const std::vector<std::string>& newHosts,
                                           const std::vector<std::string>& queuedHosts,
                                           std::int32_t deviceScaleFactor) {
    nlohmann::json body{{"domains", validHosts(newHosts)},
                        {"pending", validHosts(queuedHosts)},
                        {"resolution", deviceScaleFactor >= 0 ? std::to_string(deviceScaleFactor * 40)
                                                              : std::string("120")}};
    return body.dump();
}

FaviconController::QueryResult FaviconController::updateAllFavUrls(const std::vector<std::string>& newHosts,
                                                                   const std::vector<std::string>& queuedHosts) {
    constexpr const char* kContext = "Ovelin::FaviconController::updateAllFavUrls";
    if (appExitFlag().load())
        return {};
    HttpRequest request;
    request.setUrl(endpoint());
    request.setMethod(HttpMethod::POST);
    request.setHeaders({{"Content-Type", "application/json"}});
    request.setUserAgent(Config::instance().getUserAgent());
    request.setBody(requestBody(newHosts, queuedHosts, Config::instance().getDeviceScaleFactor()));
    const HttpResponse response = send(request);
    settings().setIntValueForKey(kLastStatusKey, response.hasError() ? 0 : 1, kPrimary, kLocal);
    settings().setUInt64ValueForKey(kLastTriedKey, static_cast<std::uint64_t>(now()), kPrimary, kLocal);
    if (response.hasError())
        return {response.getStatusCode(), {}};

    const nlohmann::json body = nlohmann::json::parse(response.getBody(), nullptr, false);
    if (body.is_discarded() || !body.is_object() || !body.contains("icons")) {
        debug(kContext, "response json malformed");
        return {-1, {}};
    }
    const nlohmann::json& icons = body["icons"];
    if (icons.is_null() || ((icons.is_array() || icons.is_object()) && icons.empty()))
        return {};
    std::map<std::string, std::string> found;
    std::map<std::string, std::string> queued;
    try {
        for (const nlohmann::json* element : elementsOf(icons))
            if (element->is_object() && element->contains("url") && !(*element)["url"].is_null())
                found[textMember(*element, "domain")] = (*element)["url"].get<std::string>();
        for (const char* list : {"queued", "missing"}) {
            if (!body.contains(list))
                continue;
            for (const nlohmann::json* element : elementsOf(body[list]))
                queued[textMember(*element, "domain")] = textMember(*element, "url");
        }
    } catch (const std::exception& e) {
        debug(kContext, std::string("ERROR: ") + e.what());
        return {-1, {}};
    }
    if (appExitFlag().load())
        return {};
    if (!saveFavUrls(found, queued, {})) {
        debug(kContext, "Couldn't write to database");
        return {-2, {}};
    }
    return {0, std::move(found)};
}

// ---- the table ----------------------------------------------------------------

bool FaviconController::saveFavUrls(const std::map<std::string, std::string>& found,
                                    const std::map<std::string, std::string>& queued,
                                    const std::vector<std::string>& newHosts) {
    std::vector<Row> rows;
    rows.reserve(found.size() + queued.size() + newHosts.size());
    for (const auto& [host, url] : found)
        rows.push_back({host, url, 1});
    for (const auto& [host, url] : queued)
        rows.push_back({host, url, 0});
    for (const auto& host : newHosts)
        rows.push_back({host, std::string(), -1});
    return addOrUpdateFavUrls(rows);
}

bool FaviconController::addOrUpdateFavUrls(const std::vector<Row>& rows) {
    if (rows.empty())
        return true;
    try {
        const auto time = static_cast<std::int32_t>(now());
        std::vector<std::tuple<std::string, std::int32_t, std::string, std::int32_t>> values;
        values.reserve(rows.size());
        for (const Row& row : rows)
            values.emplace_back(row.domain, time, row.url, row.status);
        settings().database().executor_bind_multiple(
            "REPLACE INTO favicon_urls (domain, updated_at, url, status) VALUES (?, ?, ?, ?);", values);
        return true;
    } catch (const std::exception& e) {
        debug("Ovelin::FaviconController::addOrUpdateFavUrls", e.what());
        return false;
    }
}

std::string FaviconController::getStoredFavUrlForDomain(const std::string& host) const {
    if (host.empty() || !settings().isOpen())
        return {};
    try {
        const auto rows = settings().database().executor_bind_ret<std::string>(
            "SELECT url FROM favicon_urls WHERE domain = ?;", host);
        return rows.empty() ? std::string() : rows.front();
    } catch (const std::exception&) {
        return {};
    }
}

std::map<std::string, std::string> FaviconController::getFavUrlForDomains(const std::set<std::string>& hosts) const {
    std::map<std::string, std::string> map;
    if (hosts.empty() || !settings().isOpen())
        return map;
    try {
        // SQLite caps the parameters of one statement; ask in slices.
        constexpr std::size_t kSlice = 500;
        const std::vector<std::string> all(hosts.begin(), hosts.end());
        for (std::size_t at = 0; at < all.size(); at += kSlice) {
            const std::vector<std::string> slice(all.begin() + static_cast<std::ptrdiff_t>(at),
                                                 all.begin() + static_cast<std::ptrdiff_t>(
                                                                   std::min(all.size(), at + kSlice)));
            std::string sql = "SELECT domain, url FROM favicon_urls WHERE domain IN (";
            for (std::size_t i = 0; i < slice.size(); ++i)
                sql += i ? ",?" : "?";
            sql += ");";
            for (auto& [domain, url] :
                 settings().database().executor_bind_ret<std::tuple<std::string, std::string>>(sql, slice))
                map[domain] = url;
        }
    } catch (const std::exception& e) {
        debug("Ovelin::FaviconController::getFavUrlForDomains", e.what());
        return {};
    }
    return map;
}

std::unordered_map<std::string, std::string>
FaviconController::getStoredFavUrls(const std::vector<std::string>& hosts) const {
    std::unordered_map<std::string, std::string> urls;
    constexpr std::size_t kWholeTableFrom = 2000;
    if (hosts.size() < kWholeTableFrom) {
        for (auto& [domain, url] : getFavUrlForDomains({hosts.begin(), hosts.end()}))
            if (!url.empty())
                urls.emplace(domain, std::move(url));
        return urls;
    }
    if (!settings().isOpen())
        return urls;
    try {
        auto rows = settings().database().executor_ret<std::tuple<std::string, std::string>>(
            "SELECT domain, url FROM favicon_urls WHERE url != '';");
        if (rows.empty())
            return urls;
        const std::unordered_set<std::string_view> wanted(hosts.begin(), hosts.end());
        for (auto& [domain, url] : rows)
            if (wanted.count(domain))
                urls.emplace(std::move(domain), std::move(url));
    } catch (const std::exception& e) {
        debug("Ovelin::FaviconController::getStoredFavUrls", e.what());
        return {};
    }
    return urls;
}

std::vector<std::string> FaviconController::getPendingFavDomains(std::int32_t status) const {
    if (!settings().isOpen())
        return {};
    try {
        return settings().database().executor_bind_ret<std::string>(
            "SELECT domain FROM favicon_urls WHERE status = ?;", status);
    } catch (const std::exception& e) {
        debug("Ovelin::FaviconController::getPendingFavDomains", e.what());
        return {};
    }
}

std::map<std::string, std::string> FaviconController::getFoundFavUrls() const {
    std::map<std::string, std::string> map;
    if (!settings().isOpen())
        return map;
    try {
        for (auto& [domain, url] : settings().database().executor_ret<std::tuple<std::string, std::string>>(
                 "SELECT domain, url FROM favicon_urls WHERE status = 1;"))
            map[domain] = url;
    } catch (const std::exception& e) {
        debug("Ovelin::FaviconController::getFoundFavUrls", e.what());
    }
    return map;
}

bool FaviconController::removeFavForDomains(const std::vector<std::string>& hosts) {
    if (hosts.empty())
        return true;
    try {
        std::vector<std::tuple<std::string>> values;
        for (const auto& host : hosts)
            values.emplace_back(host);
        settings().database().executor_bind_multiple("DELETE FROM favicon_urls WHERE domain = ?;", values);
        return true;
    } catch (const std::exception& e) {
        debug("Ovelin::FaviconController::removeFavForDomains", e.what());
        return false;
    }
}

bool FaviconController::removeAllFavs() {
    try {
        settings().database().executor_simple("DELETE FROM favicon_urls;");
        return true;
    } catch (const std::exception& e) {
        debug("Ovelin::FaviconController::removeAllFavs", e.what());
        return false;
    }
}

// ---- hosts of the vaults --------------------------------------------------------

bool FaviconController::refreshVaultFavDomains(Vault& vault, bool force) {
    ItemManager* items = vault.itemManager();
    VaultSettings* prefs = vault.vaultSettings();
    if (!items || !prefs)
        return false;
    const std::uint64_t since = prefs->getUInt64ForKey(kLastRefreshKey, kPrimary);
    const bool refreshed = items->refreshFavDomainsForAllItems(since, force);
    prefs->setUInt64ForKey(kLastRefreshKey, static_cast<std::uint64_t>(now()), kPrimary);
    return refreshed;
}

std::int32_t FaviconController::addNewItemDomains() {
    std::int32_t code = 0;
    for (const auto& vault : openVaults()) {
        if (!vault || !vault->isOpen() || !vault->itemManager())
            continue;
        refreshVaultFavDomains(*vault, false);
        const auto hosts = sortedUnique(vault->itemManager()->getAllFavIconDomains(0));
        auto found = getPendingFavDomains(1);
        auto queued = getPendingFavDomains(0);
        std::sort(found.begin(), found.end());
        std::sort(queued.begin(), queued.end());
        const auto candidates = difference(difference(hosts, found), queued);
        if (candidates.empty())
            continue;
        code = saveFavUrls({}, {}, validHosts(candidates)) ? 0 : -1;
    }
    return code;
}

void FaviconController::refreshFavUrlsAfterUnlock() {
    const auto& disabled = ItemCommandServices::hooks().websiteIconsDisabled;
    if (disabled && disabled()) {
        // Without an asset folder there is nothing of ours to delete; a bare
        // "fav" would name a folder below wherever the process was started.
        const std::string assets = Config::instance().getAssetPath();
        if (!assets.empty())
            FileUtils::deleteDirectory(assets + "fav");
        removeAllFavs();
        return;
    }
    const bool enabled = settings().getIntValueForKey(kEnabledKey, 0, kPrimary, kLocal) != 0;
    const bool lastOk = settings().getIntValueForKey(kLastStatusKey, 0, kPrimary, kLocal) != 0;
    const std::size_t pending = getPendingFavDomains(-1).size() + getPendingFavDomains(0).size();
    const std::int64_t time = now();
    const auto lastTried = static_cast<std::int64_t>(
        settings().getUInt64ValueForKey(kLastTriedKey, static_cast<std::uint64_t>(time), kPrimary, kLocal));
    if (!enabled)
        return;
    if (lastOk && (time - lastTried <= kDaySeconds || pending == 0))
        return;
    settings().setUInt64ValueForKey(kLastTriedKey, static_cast<std::uint64_t>(time), kPrimary, kLocal);
    updateAllFavUrlsAndNotify(static_cast<std::int32_t>(lastOk ? FavIconRefreshReason::UnlockPeriodic
                                                               : FavIconRefreshReason::UnlockAfterFailure),
                              nlohmann::json::object());
}

bool FaviconController::forceFavDomainRefreshOnce() {
    bool all = true;
    for (const auto& vault : openVaults()) {
        if (!vault || !vault->isOpen() || !vault->itemManager()) {
            all = false;
            continue;
        }
        if (vault->itemManager()->getVersionForKey(kForceUpdateKey) > 0)
            continue;
        refreshVaultFavDomains(*vault, true);
        if (all)
            all = vault->itemManager()->setVersionForKey(kForceUpdateKey, 1);
    }
    return all;
}

bool FaviconController::removeUnusedFavDomains(std::vector<std::string> hosts) {
    hosts = sortedUnique(std::move(hosts));
    std::vector<std::string> used;
    for (const auto& vault : openVaults()) {
        if (!vault || !vault->isOpen() || !vault->itemManager())
            continue;
        auto domains = vault->itemManager()->getAllFavIconDomains(0);
        used.insert(used.end(), std::make_move_iterator(domains.begin()), std::make_move_iterator(domains.end()));
    }
    return removeFavForDomains(difference(hosts, sortedUnique(std::move(used))));
}

// ---- items ----------------------------------------------------------------------

bool FaviconController::applyFavIconToItem(Item& item) const {
    IconData icon = item.icon;
    if (icon.type == 4)
        return false;
    const std::vector<std::string> urls = item.getURLValues();
    const std::string host = urls.empty() ? std::string() : UrlUtils::getHostOrDomain(urls.front(), true);
    bool imageChanged = false;
    if (icon.type == 1 && icon.file == "misc/login") {
        for (const auto& url : urls) {
            const std::string path = IconManager::getFaviconFilePath(UrlUtils::getHostOrDomain(url, false));
            if (!path.empty()) {
                icon.file = path;
                imageChanged = true;
                break;
            }
        }
    }
    if (urls.empty() && !icon.fav.empty()) {
        icon.fav.clear();
        icon.type = icon.uuid.empty() ? 1 : 2;
        item.setIcon(icon);
        return true;
    }
    if (icon.fav != host) {
        icon.fav = host;
        item.setIcon(icon);
        return true;
    }
    if (imageChanged) {
        item.setIcon(icon);
        return true;
    }
    return false;
}

// ---- helpers --------------------------------------------------------------------

bool FaviconController::isIpAddress(const std::string& host) {
    if (host.empty())
        return false;
    unsigned char buffer[sizeof(struct in6_addr)];
    const std::string v4 = host.substr(0, host.find(':'));
    if (inet_pton(AF_INET, v4.c_str(), buffer) == 1)
        return true;
    std::string v6 = host;
    if (!v6.empty() && v6.front() == '[')
        v6.erase(0, 1);
    v6 = v6.substr(0, v6.find(']'));
    v6 = v6.substr(0, v6.find('%'));
    return inet_pton(AF_INET6, v6.c_str(), buffer) == 1;
}

bool FaviconController::isValidHost(const std::string& host) {
    return !host.empty() && !isIpAddress(host) && host.find('.') != std::string::npos;
}

std::int32_t FaviconController::errorTypeForCode(std::int32_t code) {
    if (code == 0)
        return 0;
    if (code >= 1 && code <= 95)
        return 1;
    if (code >= 300 && code <= 600)
        return 2;
    if (code == -1 || code == -2)
        return 3;
    if (code == -3)
        return 4;
    if (code == -4)
        return 5;
    return 0;
}

} // namespace Ovelin
