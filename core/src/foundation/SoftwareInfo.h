#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace Ovelin {

// The program's own version record; travels in server requests.
struct SoftwareInfo {
    std::string version;
    std::string code;
    std::string lang;
    bool beta = false;
    std::string build;

    nlohmann::json toJson() const;
    static SoftwareInfo fromJson(const nlohmann::json& object);
};

} // namespace Ovelin
