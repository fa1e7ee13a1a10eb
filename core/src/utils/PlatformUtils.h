#pragma once

#include <cstdint>
#include <string>

namespace Ovelin {

class IPlatformServices;

// The core's single road to the desktop host's services (see IPlatformServices). Without
// installed services (tools, tests, a core built without the desktop host) the functions
// still answer: texts come back unchanged, the character classes are read for ASCII only,
// preferences read as empty and credential-store and timer requests are dropped with a
// warning in the log.
class PlatformUtils {
public:
    PlatformUtils() = delete;

    // Installs the host's services (not owned; they must outlive every call). Null removes them.
    static void setServices(IPlatformServices* services);
    static IPlatformServices* services();

    static std::string translate(const std::string& text);
    static std::string capitalizeFirstLetter(const std::string& text);

    static void readSecureValue(const std::string& key);
    static void setSecureValue(const std::string& key, const std::string& value);
    static void deleteSecureValue(const std::string& key);

    static std::string getUserPreference(const std::string& key);
    static void setUserPreference(const std::string& key, const std::string& value);

    static bool hasLowercase(const std::string& text);
    static bool hasUppercase(const std::string& text);
    static bool hasSymbol(const std::string& text);

    // The trimmed host (wantHost) or registrable domain of a web address, the empty text
    // for an empty address.
    static std::string getHostOrDomain(const std::string& address, bool wantHost);

    // Asks the host for a single-shot timer that hands the key to the timer registry.
    static void startTimer(const std::string& key, std::int32_t seconds);
};

} // namespace Ovelin
