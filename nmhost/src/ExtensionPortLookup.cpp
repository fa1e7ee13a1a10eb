#include "nmhost/src/ExtensionPortLookup.h"

#include "nmhost/src/DiagnosticLog.h"
#include "platform/preferences/IPreferencesStore.h"

namespace Ovelin::NmHost {

ExtensionPortLookup::ExtensionPortLookup(std::string settingsFile, DiagnosticLog& log)
    : m_reader(std::move(settingsFile)), m_log(log) {}

std::optional<std::int64_t> ExtensionPortLookup::getOvelinRegistryInfo() const {
    const IntegerPreference port = m_reader.readInteger(kBrowserExtensionPortKey);
    switch (port.status) {
    case PreferenceStatus::Found:
        return port.value;
    case PreferenceStatus::StoreMissing:
    case PreferenceStatus::GroupMissing:
        m_log.line("Failed to open port key: " + port.error);
        return std::nullopt;
    case PreferenceStatus::ValueMissing:
    case PreferenceStatus::NotAnInteger:
        break;
    }
    m_log.line("Failed to read Ovelin_PORT: " + port.error);
    return std::nullopt;
}

} // namespace Ovelin::NmHost
