#include "network/NetConfig.h"

#include "foundation/Logger.h"
#include "security/SecureSettings.h"

#include <stdexcept>

namespace Ovelin {

namespace {

void debugLine(const char* context, const std::string& first, const std::string& second = {}) {
    if (!Logger::isLevelEnabled(LogLevel::Debug))
        return;
    LogMessage message(LogLevel::Debug, context);
    message.append(first);
    if (!second.empty())
        message.append(second);
}

std::string compact(const nlohmann::json& json) {
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool isEmptyJson(const nlohmann::json& json) {
    return json.is_null() || json.empty();
}

} // namespace

NetConfig& NetConfig::instance() {
    static NetConfig config;
    return config;
}

bool NetConfig::initFromJSON(const nlohmann::json& config) {
    if (!config.is_object())
        return false;
    const auto proxyIt = config.find("proxy_info_object");
    if (proxyIt == config.end() || isEmptyJson(*proxyIt))
        return false;
    const nlohmann::json& proxy = *proxyIt;
    if (!proxy.is_object())
        throw nlohmann::json::type_error::create(302, "proxy_info_object must be an object", &proxy);

    {
        std::lock_guard guard(settingsMutex);
        if (proxy.contains("proxy_hostname"))
            proxyInfo.hostname = proxy.at("proxy_hostname").get<std::string>();
        if (proxy.contains("proxy_port")) {
            const nlohmann::json& port = proxy.at("proxy_port");
            if (!port.is_number())
                throw nlohmann::json::type_error::create(302, "proxy_port must be a number", &port);
            const double value = port.get<double>();
            if (value < 0 || value > 65535)
                throw std::out_of_range("proxy_port is not a port number");
            proxyInfo.port = static_cast<std::uint16_t>(value);
        }
        if (proxy.contains("proxy_type"))
            proxyInfo.type = proxy.at("proxy_type").get<std::int32_t>();
        if (proxy.contains("proxy_protocol"))
            proxyInfo.protocol = proxy.at("proxy_protocol").get<std::int32_t>();
        if (proxy.contains("proxy_username"))
            proxyInfo.username = proxy.at("proxy_username").get<std::string>();
        if (proxy.contains("proxy_password"))
            proxyInfo.password = proxy.at("proxy_password").get<std::string>();
        if (config.contains("net_config_ca_cert_path"))
            caCertPath = config.at("net_config_ca_cert_path").get<std::string>();
    }

    const auto pinsIt = config.find("domain_pinned_cert");
    if (pinsIt != config.end()) {
        if (!pinsIt->is_object())
            throw nlohmann::json::type_error::create(302, "domain_pinned_cert must be an object", &*pinsIt);
        static constexpr const char* context = "Ovelin::NetConfig::initFromJSON";
        debugLine(context, "JSON containing URLs received from UI ---> ", compact(*pinsIt));
        for (const auto& [origin, hash] : pinsIt->items()) {
            debugLine(context, "URL --->", origin);
            std::string value = hash.get<std::string>();
            std::unique_lock guard(lock);
            pinnedCerts[origin] = std::move(value);
        }
    }
    return true;
}

bool NetConfig::setPinnedCertOfDomains(const nlohmann::json& json) {
    const std::string text = compact(json);
    const bool stored = SecureSettings::instance().setValueForKey(pinnedCertKey, text, "primary", "local");
    debugLine("Ovelin::NetConfig::setPinnedCertOfDomains", "JSON containing URLs received from UI---> ",
              text);
    updatePinnedCertOfDomains(json);
    return stored;
}

void NetConfig::updatePinnedCertOfDomains(const nlohmann::json& json) {
    if (isEmptyJson(json))
        return;
    static constexpr const char* context = "Ovelin::NetConfig::updatePinnedCertOfDomains";
    debugLine(context, "JSON containing URLs received from Secure Settings---> ", compact(json));
    std::unique_lock guard(lock);
    pinnedCerts.clear();
    nlohmann::json pins;
    if (json.is_object()) {
        const auto it = json.find("domain_pinned_cert");
        if (it != json.end())
            pins = *it;
    } else {
        // Neither null, empty nor an object: the JSON library's type error, after the table was emptied.
        pins = json.at("domain_pinned_cert");
    }
    if (!pins.is_object()) {
        debugLine(context, "Domain Pinned Cert value is not a JSON!!!", compact(json));
        return;
    }
    for (const auto& [origin, hash] : pins.items()) {
        debugLine(context, "URL --->", origin);
        // A hash that is not a text pins nothing that could match: requests to the origin then fail.
        pinnedCerts[origin] = hash.is_string() ? hash.get<std::string>() : std::string();
    }
}

bool NetConfig::shouldVerifyURL(const std::string& origin) const {
    std::shared_lock guard(lock);
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, "Ovelin::NetConfig::shouldVerifyURL")
            .append(origin)
            .append(pinnedCerts.size());
    return pinnedCerts.count(origin) != 0;
}

std::string NetConfig::getPinnedCertOfDomain(const std::string& origin) const {
    std::shared_lock guard(lock);
    const auto it = pinnedCerts.find(origin);
    return it == pinnedCerts.end() ? std::string() : it->second;
}

bool NetConfig::isSslPinningEnabled() const {
    return SecureSettings::instance().getIntValueForKey(pinningDisabledKey, 0, "primary", "local") == 0;
}

void NetConfig::setProxyUsername(const std::string& username) {
    std::lock_guard guard(settingsMutex);
    proxyInfo.username = username;
}

void NetConfig::setProxyPassword(const std::string& password) {
    std::lock_guard guard(settingsMutex);
    proxyInfo.password = password;
}

void NetConfig::resetProxyInfo() {
    std::lock_guard guard(settingsMutex);
    proxyInfo = ProxyInfo();
}

ProxyInfo NetConfig::getProxyInfo() const {
    std::lock_guard guard(settingsMutex);
    return proxyInfo;
}

std::string NetConfig::getCaCertPath() const {
    std::lock_guard guard(settingsMutex);
    return caCertPath;
}

} // namespace Ovelin
