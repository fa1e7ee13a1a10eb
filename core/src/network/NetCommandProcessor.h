#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <utility>

namespace Ovelin {

// Processor of the command type "internet": the desktop's network monitor reports here when the
// machine goes offline or comes back online. Coming back online starts the jobs that need the network.
class NetCommandProcessor {
public:
    // The background jobs started when the connection is restored; each returns at once. The core root
    // wires them to the compromised-password checker and the favicon controller.
    struct Jobs {
        // (delay in seconds, (vault, team) selection)
        std::function<void(int, const std::pair<std::string, std::string>&)> checkVaultPasswords;
        // (favicon refresh reason, items JSON)
        std::function<void(int, const nlohmann::json&)> updateAllFavUrls;
    };

    static constexpr int faviconRefreshReasonConnectionRestored = 10;

    NetCommandProcessor() = default;
    explicit NetCommandProcessor(Jobs jobs) : jobs(std::move(jobs)) {}

    // The core root binds the jobs once its services exist.
    const Jobs& getJobs() const { return jobs; }
    void setJobs(Jobs value) { jobs = std::move(value); }

    // "internet_connection_lost" or "internet_connection_restored"; any other action gets the standard
    // error reply. `data` is not read.
    nlohmann::json processCommand(const std::string& action, const nlohmann::json& data);

    void connectionLost();
    void connectionRestored(const nlohmann::json& data);
    static nlohmann::json successResponse();

private:
    Jobs jobs;
};

} // namespace Ovelin
