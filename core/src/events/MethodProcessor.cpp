#include "events/MethodProcessor.h"

#include "events/AnalyticsManager.h"

namespace Ovelin {

bool MethodProcessor::logAnalyticsEvent(const std::string& name, const std::string& propertiesText) {
    return AnalyticsManager::instance().logFromDesktop(name, propertiesText);
}

} // namespace Ovelin
