#pragma once

#include "network/HttpRequest.h"
#include "network/HttpResponse.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace Ovelin {

class Item;
class Vault;

// Why a favicon run was started; travels to the user interface as "reason".
enum class FavIconRefreshReason : std::int32_t {
    EnabledChanged = 0,
    ItemAdded = 1,
    UnlockAfterFailure = 2,
    UnlockPeriodic = 3,
    ItemUpdated = 4,
    SyncCompleted = 5,
    VaultContentAdded = 6,
    RetryAll = 7,
    RetryAfterFailure = 8,
    SingleDomain = 9,
    ConnectionRestored = 10,
};

// Knows, for every website host used by the items of the open vaults, the
// address of the site's icon image. The addresses live in the secure
// settings' favicon_urls table (-1 new, 0 queued, 1 found); unknown hosts are
// sent to the favicon web service, and results reach the user interface as
// core notifications. Images themselves are never downloaded here.
//
// Runs that touch the network go to pool tasks (their futures are kept until
// the controller is destroyed, which waits for them) or, for the on-demand
// fetch and the retry after a failure, to a thread of their own that the
// caller waits for.
class FaviconController {
public:
    struct QueryResult {
        std::int32_t code = 0;
        std::map<std::string, std::string> found;
    };
    struct Row {
        std::string domain;
        std::string url;
        std::int32_t status = -1;
    };
    // Seams: the transport of the requests and the list of open vaults.
    using Transport = std::function<HttpResponse(const HttpRequest&)>;
    using OpenVaults = std::function<std::vector<std::shared_ptr<Vault>>()>;
    using Clock = std::function<std::int64_t()>;

    FaviconController();
    ~FaviconController();
    FaviconController(const FaviconController&) = delete;
    FaviconController& operator=(const FaviconController&) = delete;

    // The controller of the core root.
    static FaviconController& instance();

    void setTransport(Transport transport);
    void setOpenVaults(OpenVaults openVaults);
    void setClock(Clock clock);

    bool isFaviconEnabled() const;
    void favIconEnabledChanged(bool enabled);
    void updateAllFavUrlsAndNotify(std::int32_t reason, const nlohmann::json& data);
    void updateFavUrlAndNotify(std::int32_t reason, const std::string& host);
    std::string getOrFetchFavUrlForDomain(const std::string& host, const nlohmann::json& data, bool force);
    std::string getStoredFavUrlForDomain(const std::string& host) const;
    std::map<std::string, std::string> getFavUrlForDomains(const std::set<std::string>& hosts) const;
    // The stored, non-empty address of each of the distinct hosts that has
    // one. A long list (a whole vault) reads the table once instead of
    // asking for each host.
    std::unordered_map<std::string, std::string> getStoredFavUrls(const std::vector<std::string>& hosts) const;
    bool applyFavIconToItem(Item& item) const;
    void refreshFavUrlsAfterUnlock();
    bool forceFavDomainRefreshOnce();
    void retryIfLastQueryFailed();
    bool removeUnusedFavDomains(std::vector<std::string> hosts);

    // Waits for every run started so far (tests and shutdown).
    void waitForRuns();

    // ---- building blocks ----------------------------------------------------
    QueryResult updateAllFavUrls(const std::vector<std::string>& newHosts,
                                 const std::vector<std::string>& queuedHosts);
    bool saveFavUrls(const std::map<std::string, std::string>& found,
                     const std::map<std::string, std::string>& queued, const std::vector<std::string>& newHosts);
    bool addOrUpdateFavUrls(const std::vector<Row>& rows);
    std::vector<std::string> getPendingFavDomains(std::int32_t status) const;
    std::map<std::string, std::string> getFoundFavUrls() const;
    bool removeFavForDomains(const std::vector<std::string>& hosts);
    bool removeAllFavs();
    std::int32_t addNewItemDomains();
    bool refreshVaultFavDomains(Vault& vault, bool force);

    static bool isIpAddress(const std::string& host);
    // Non-empty, not an IP address, with at least one dot.
    static bool isValidHost(const std::string& host);
    static std::int32_t errorTypeForCode(std::int32_t code);
    // The JSON body of one request to the favicon service.
    static std::string requestBody(const std::vector<std::string>& newHosts,
                                   const std::vector<std::string>& queuedHosts, std::int32_t deviceScaleFactor);
    static std::string endpoint();

private:
    void runFull(std::int32_t reason, nlohmann::json data);
    void runSingle(std::int32_t reason, const std::string& host);
    void fetchOnDemand(const std::string& host, nlohmann::json data, const std::string& stored);
    void startTask(std::function<void()> task);
    std::vector<std::shared_ptr<Vault>> openVaults() const;
    std::int64_t now() const;
    HttpResponse send(const HttpRequest& request) const;

    mutable std::mutex m_mutex;
    std::vector<std::shared_future<void>> m_runs;
    Transport m_transport;
    OpenVaults m_openVaults;
    Clock m_clock;
};

} // namespace Ovelin
