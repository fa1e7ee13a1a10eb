#pragma once

#include "network/HttpResponse.h"

#include <nlohmann/json.hpp>

#include <cstdint>

namespace Ovelin {

class IHubConnection;

// What every hub worker answers alike when a call went wrong before the hub's
// own answer could be read.
namespace HubReplies {

constexpr const char* kInvalidDataText = "Invalid data received from Ovelin Hub.";
constexpr std::int32_t kInvalidData = -1587;
constexpr const char* kConnectionFailedText = "Error occurred while connecting to Ovelin Hub.";

// Records a failed call (HTTP or transport) as the hub connection's state and
// answers the hub error code of its status.
std::int32_t recordTransportFailure(IHubConnection& hub, const HttpResponse& response);
// Records an answer that cannot be read (when there is a hub) and answers the
// invalid-data reply.
nlohmann::json invalidData(IHubConnection* hub);
// The Info line of a query the hub refused.
void logFailedQuery(const char* context, const HttpResponse& response);

} // namespace HubReplies
} // namespace Ovelin
