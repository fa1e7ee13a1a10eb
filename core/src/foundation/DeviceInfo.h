#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace Ovelin {

// The device as the desktop layer describes it; travels in server requests.
struct DeviceInfo {
    std::string country;
    std::string id;
    std::string uuid;
    std::string lang;
    std::string type;
    std::string name;
    std::string os;
    std::string os_version;
    std::string flavour;
    std::string flavour_version;
    std::string dm;
    std::string dm_version;
    std::string architecture;
    bool edgeWebViewRuntime = false;

    // Every member is written, empty texts included.
    nlohmann::json toJson() const;
    // Missing keys give empty texts and false; a value of the wrong type throws
    // nlohmann::json::type_error.
    static DeviceInfo fromJson(const nlohmann::json& object);
};

} // namespace Ovelin
