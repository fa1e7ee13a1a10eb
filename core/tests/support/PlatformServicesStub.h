#pragma once

#include "url/UrlUtils.h"
#include "utils/IPlatformServices.h"

#include <cstdint>
#include <string>

namespace Ovelin::testing {

// A desktop host that does nothing: texts come back unchanged, settings read
// empty, counts are zero, addresses do not parse and timers never fire. Tests
// derive from it and override only the services they exercise.
class PlatformServicesStub : public IPlatformServices {
public:
    std::string translate(const std::string& text) override { return text; }
    std::string capitalizeFirstLetter(const std::string& text) override { return text; }
    void readKeychainValue(const std::string&) override {}
    void writeKeychainValue(const std::string&, const std::string&) override {}
    void deleteKeychainValue(const std::string&) override {}
    std::string readSetting(const std::string&) override { return {}; }
    void writeSetting(const std::string&, const std::string&) override {}
    std::int32_t countLowercase(const std::string&) override { return 0; }
    std::int32_t countUppercase(const std::string&) override { return 0; }
    std::int32_t countSymbols(const std::string&) override { return 0; }
    std::string getHostOrDomain(const std::string&, bool) override { return {}; }
    void startTimer(const std::string&, std::int32_t) override {}
};

// The desktop host's address service reduced to what the core's tests need:
// the host of an address, or its registrable domain.
class AddressHostStub : public PlatformServicesStub {
public:
    std::string getHostOrDomain(const std::string& address, bool wantHost) override {
        std::string host = address;
        if (auto scheme = host.find("://"); scheme != std::string::npos)
            host.erase(0, scheme + 3);
        host = host.substr(0, host.find_first_of("/?#"));
        return wantHost ? host : UrlUtils::getRegistrableDomain(host);
    }
};

} // namespace Ovelin::testing
