#pragma once

#include <string>

namespace Ovelin {

// Calls the desktop layer makes into the core directly, on its own thread,
// without a command.
class MethodProcessor {
public:
    MethodProcessor() = delete;

    // A usage event of the desktop layer: the properties as JSON text, empty
    // for none. False when the text is not JSON or nothing was recorded.
    static bool logAnalyticsEvent(const std::string& name, const std::string& propertiesText);
};

} // namespace Ovelin
