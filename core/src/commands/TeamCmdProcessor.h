#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace Ovelin {

// Commands of type "team": list the teams, make another team the master team,
// rebuild the teams from the data root.
class TeamCmdProcessor {
public:
    TeamCmdProcessor() = delete;
    static nlohmann::json processCommand(const std::string& action, const nlohmann::json& data);
    static nlohmann::json getAllTeams();
    static nlohmann::json setActiveTeam(const nlohmann::json& data);
    static nlohmann::json refreshTeamsFromRootPath();
    static nlohmann::json emptyTeam(const nlohmann::json& data);
};

} // namespace Ovelin
