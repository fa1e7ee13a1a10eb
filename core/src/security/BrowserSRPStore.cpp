#include "security/BrowserSRPStore.h"

#include "foundation/Logger.h"
#include "security/AuxSchema.h"
#include "security/SafeQL.h"

namespace Ovelin {

void BrowserSRPStore::createTables() {
    if (!m_connection || !m_connection->has_value())
        return;
    try {
        (*m_connection)->createTables(browserPairingCreateQueries());
    } catch (const std::exception& e) {
        if (Logger::isLevelEnabled(LogLevel::Debug))
            LogMessage(LogLevel::Debug, "Ovelin::BrowserSRPStore::createTables")
                .append("ERROR creating SecureSetting browserExtTables")
                .append(e.what());
    }
}

std::vector<std::pair<std::string, std::string>> BrowserSRPStore::getAllPairedBrowsers() {
    std::vector<std::pair<std::string, std::string>> result;
    if (!m_connection || !m_connection->has_value())
        return result;
    try {
        for (auto& [username, info] :
             (*m_connection)
                 ->executor_ret<std::tuple<std::string, std::string>>("SELECT username, info FROM srp_auth;"))
            result.emplace_back(std::move(username), std::move(info));
    } catch (const std::exception& e) {
        if (Logger::isLevelEnabled(LogLevel::Debug))
            LogMessage(LogLevel::Debug, "Ovelin::BrowserSRPStore::getAllPairedBrowsers").append(e.what());
    }
    return result;
}

} // namespace Ovelin
