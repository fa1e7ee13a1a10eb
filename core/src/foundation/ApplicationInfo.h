#pragma once

#include <string>

namespace Ovelin {

// The application's identity as the configuration command reports it.
struct ApplicationInfo {
    std::string app_package_id;
    std::string os_name_version;
    std::string app_version;
    std::string app_version_code;
    std::string app_system_language;
    std::string server_url;
    std::string country;
};

} // namespace Ovelin
