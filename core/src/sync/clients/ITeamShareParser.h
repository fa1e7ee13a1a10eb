#pragma once

#include "network/HttpResponse.h"

#include <nlohmann/json.hpp>

#include <string>

namespace Ovelin {

// How the business vault sharing reads the answers of a cloud drive's sharing requests: the error
// reply of a failed request, shared folders, drive items and folder listings, teams and channels,
// and who may write to an item.
class ITeamShareParser {
public:
    virtual nlohmann::json parseTeamShareResponse(const HttpResponse& response) = 0;
    virtual nlohmann::json parseSharedItems(const HttpResponse& response, const std::string& ownEmail) = 0;
    virtual nlohmann::json parseItemDetails(const HttpResponse& response) = 0;
    virtual nlohmann::json parseDirectoryItems(const HttpResponse& response) = 0;
    virtual nlohmann::json parseJoinedTeams(const HttpResponse& response) = 0;
    virtual nlohmann::json parseTeamChannels(const HttpResponse& response) = 0;
    virtual nlohmann::json parseWritePermission(const HttpResponse& response) = 0;
    virtual ~ITeamShareParser() = default;
};

} // namespace Ovelin
