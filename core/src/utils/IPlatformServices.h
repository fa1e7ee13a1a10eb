#pragma once

#include <cstdint>
#include <string>

namespace Ovelin {

// The services that only the desktop host can give the core: the user interface's
// translations, the credential store, the per-user preference store, Unicode character
// classes, the address service and single-shot timers on the GUI thread. The desktop host
// implements this once and installs it with PlatformUtils::setServices before the core
// runs; the core reaches it only through PlatformUtils and the timer registry. Every text
// is UTF-8. Any thread may call any function.
class IPlatformServices {
public:
    virtual ~IPlatformServices() = default;

    // The translation of the text in the host's translation context, or the text itself.
    virtual std::string translate(const std::string& text) = 0;
    // The first UTF-16 unit replaced by its simple upper-case mapping.
    virtual std::string capitalizeFirstLetter(const std::string& text) = 0;

    // Starts an asynchronous read; the host later sends the core the "event" command
    // "got_keychain_value" with {"key": key} and the value read as its secure argument
    // (empty when the read failed).
    virtual void readKeychainValue(const std::string& key) = 0;
    virtual void writeKeychainValue(const std::string& key, const std::string& value) = 0;
    virtual void deleteKeychainValue(const std::string& key) = 0;

    // The per-user preference store; a missing key reads as the empty text.
    virtual std::string readSetting(const std::string& key) = 0;
    virtual void writeSetting(const std::string& key, const std::string& value) = 0;

    // Numbers of UTF-16 units that are lower-case letters, upper-case letters, and
    // punctuation or symbols.
    virtual std::int32_t countLowercase(const std::string& text) = 0;
    virtual std::int32_t countUppercase(const std::string& text) = 0;
    virtual std::int32_t countSymbols(const std::string& text) = 0;

    // The host (with ":port" when the address names one) or the registrable domain of a web
    // address; the empty text for an address that does not parse.
    virtual std::string getHostOrDomain(const std::string& address, bool wantHost) = 0;

    // Starts a single-shot timer of seconds * 1000 ms (100 ms for 0) on the GUI thread
    // without waiting for it; when it expires the host calls TimerRegistry::instance().fire
    // with the key on the GUI thread.
    virtual void startTimer(const std::string& key, std::int32_t seconds) = 0;
};

} // namespace Ovelin
