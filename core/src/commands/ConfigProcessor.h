#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace Ovelin {

// Commands of type "config": the first configuration after start-up, later
// updates, pinned certificates, a report of the configured state, switching
// or moving the data root, and checking whether a folder holds a data root.
class ConfigProcessor {
public:
    ConfigProcessor() = delete;
    static nlohmann::json processCommand(const std::string& action, const nlohmann::json& data);

    static nlohmann::json configureCore(const nlohmann::json& data);
    static nlohmann::json getConfig();
    static nlohmann::json updateConfig(const nlohmann::json& data);
    static nlohmann::json changeDataRoot(const nlohmann::json& data);
    static nlohmann::json moveDataRoot(const nlohmann::json& data);
    static nlohmann::json validateDataRoot(const nlohmann::json& data);

    // The same folder, whether or not written with a closing separator.
    static bool samePath(const std::string& a, const std::string& b);
    // Every file below source has a copy of the same size below destination.
    static bool isCompleteCopy(const std::string& source, const std::string& destination);
};

} // namespace Ovelin
