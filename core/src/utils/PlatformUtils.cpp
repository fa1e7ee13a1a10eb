#include "utils/PlatformUtils.h"

#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "utils/IPlatformServices.h"
#include "utils/StringUtils.h"

#include <algorithm>
#include <atomic>
#include <cctype>

namespace Ovelin {

namespace {

std::atomic<IPlatformServices*> installed{nullptr};

void warnMissing(const char* context) {
    if (Logger::isLevelEnabled(LogLevel::Warning)) {
        LogMessage(LogLevel::Warning, context).append("no platform services installed");
    }
}

template <typename Predicate> bool anyByte(const std::string& text, Predicate predicate) {
    return std::any_of(text.begin(), text.end(),
                       [&](char c) { return predicate(static_cast<unsigned char>(c)); });
}

} // namespace

void PlatformUtils::setServices(IPlatformServices* services) {
    installed.store(services);
}

IPlatformServices* PlatformUtils::services() {
    return installed.load();
}

std::string PlatformUtils::translate(const std::string& text) {
    IPlatformServices* host = services();
    return host ? host->translate(text) : text;
}

std::string PlatformUtils::capitalizeFirstLetter(const std::string& text) {
    if (IPlatformServices* host = services()) {
        return host->capitalizeFirstLetter(text);
    }
    std::string result = text;
    if (!result.empty()) {
        result[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(result[0])));
    }
    return result;
}

void PlatformUtils::readSecureValue(const std::string& key) {
    if (IPlatformServices* host = services()) {
        host->readKeychainValue(key);
    } else {
        warnMissing("Ovelin::PlatformUtils::readSecureValue");
    }
}

void PlatformUtils::setSecureValue(const std::string& key, const std::string& value) {
    if (Logger::isLevelEnabled(LogLevel::Debug)) {
        LogMessage(LogLevel::Debug, "Ovelin::PlatformUtils::setSecureValue")
            .append("saving value in keychain");
    }
    if (IPlatformServices* host = services()) {
        host->writeKeychainValue(key, value);
    } else {
        warnMissing("Ovelin::PlatformUtils::setSecureValue");
    }
}

void PlatformUtils::deleteSecureValue(const std::string& key) {
    if (IPlatformServices* host = services()) {
        host->deleteKeychainValue(key);
    } else {
        warnMissing("Ovelin::PlatformUtils::deleteSecureValue");
    }
}

std::string PlatformUtils::getUserPreference(const std::string& key) {
    IPlatformServices* host = services();
    return host ? host->readSetting(key) : std::string();
}

void PlatformUtils::setUserPreference(const std::string& key, const std::string& value) {
    if (IPlatformServices* host = services()) {
        host->writeSetting(key, value);
    } else {
        warnMissing("Ovelin::PlatformUtils::setUserPreference");
    }
}

bool PlatformUtils::hasLowercase(const std::string& text) {
    if (IPlatformServices* host = services()) {
        return host->countLowercase(text) > 0;
    }
    return anyByte(text, [](unsigned char c) { return c >= 'a' && c <= 'z'; });
}

bool PlatformUtils::hasUppercase(const std::string& text) {
    if (IPlatformServices* host = services()) {
        return host->countUppercase(text) > 0;
    }
    return anyByte(text, [](unsigned char c) { return c >= 'A' && c <= 'Z'; });
}

bool PlatformUtils::hasSymbol(const std::string& text) {
    if (IPlatformServices* host = services()) {
        return host->countSymbols(text) > 0;
    }
    return anyByte(text, [](unsigned char c) { return c < 0x80 && std::ispunct(c); });
}

std::string PlatformUtils::getHostOrDomain(const std::string& address, bool wantHost) {
    if (address.empty()) {
        return std::string();
    }
    IPlatformServices* host = services();
    if (!host) {
        return std::string();
    }
    return StringUtils::trim(host->getHostOrDomain(StringUtils::trim(address), wantHost));
}

void PlatformUtils::startTimer(const std::string& key, std::int32_t seconds) {
    if (IPlatformServices* host = services()) {
        host->startTimer(key, seconds);
    } else {
        warnMissing("Ovelin::PlatformUtils::startTimer");
    }
}

} // namespace Ovelin
