#pragma once

#include "network/HttpResponse.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace Ovelin {

// What the organisation hub's sign-in client offers the hub workers: it adds
// the hub's address, team, device data and sign-in headers to a request,
// sends it, and keeps the hub connection state.
class IHubConnection {
public:
    virtual ~IHubConnection() = default;

    // POSTs payload to the hub path; the raw answer, failures included.
    virtual HttpResponse post(const std::string& path, const nlohmann::json& payload,
                              bool withAuthorization) = 0;
    // The hub error code of a failed call's status (HTTP or transport).
    virtual std::int32_t errorCodeFor(std::int32_t status) = 0;
    virtual void recordFailure(const std::string& message, std::int32_t code) = 0;
    // The hub answered: a recorded failure is over.
    virtual void markConnected() = 0;
};

} // namespace Ovelin
