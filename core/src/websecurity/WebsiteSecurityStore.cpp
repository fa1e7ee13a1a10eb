#include "websecurity/WebsiteSecurityStore.h"

#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "security/SafeQL.h"
#include "security/SecureSettings.h"

#include <stdexcept>

namespace Ovelin::WebsiteLists {

SafeQL& database() {
    SecureSettings& settings = SecureSettings::instance();
    if (!settings.isOpen())
        throw std::runtime_error("SecureSettings Database isn't open!");
    return settings.database();
}

void logDebug(const char* context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

std::string placeholders(std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i)
        text += i ? ",?" : "?";
    return text;
}

} // namespace Ovelin::WebsiteLists
