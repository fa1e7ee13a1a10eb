#include "security/OvelinServerSDK.h"

#include "foundation/Logger.h"
#include "security/AuthManager.h"

namespace Ovelin {

void OvelinServerSDK::setAuthID(const AuthID& id, const std::string& baseUrl) {
    if (!authManager().contains(id) && Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, "Ovelin::OvelinServerSDK::setAuthID")
            .append("ID not present in AuthManager");
    std::lock_guard<std::mutex> lock(m_mutex);
    m_id = id;
    m_baseUrl = baseUrl;
}

AuthID OvelinServerSDK::authID() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_id;
}

std::string OvelinServerSDK::baseUrl() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_baseUrl;
}

OvelinServerSDK& accountServerApi() {
    static OvelinServerSDK* api = new OvelinServerSDK;
    return *api;
}

} // namespace Ovelin
