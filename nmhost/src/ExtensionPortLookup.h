#pragma once

#include "platform/preferences/linux/PreferencesFileReader.h"

#include <cstdint>
#include <optional>
#include <string>

namespace Ovelin::NmHost {

class DiagnosticLog;

// Finds the port of the desktop program's browser-extension server in the
// user's settings, where the desktop program records it each time the server
// starts listening.
class ExtensionPortLookup {
public:
    ExtensionPortLookup(std::string settingsFile, DiagnosticLog& log);

    // Reads the settings anew on every call (the desktop program may have moved
    // to another port since the last request). On failure writes a diagnostic
    // and returns nothing: "Failed to open port key: ..." when there is no
    // settings file or no Browser group in it, "Failed to read Ovelin_PORT: ..."
    // when the value is missing or not an integer.
    std::optional<std::int64_t> getOvelinRegistryInfo() const;

private:
    PreferencesFileReader m_reader;
    DiagnosticLog& m_log;
};

} // namespace Ovelin::NmHost
