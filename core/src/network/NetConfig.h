#pragma once

#include "network/ProxyInfo.h"

#include <nlohmann/json.hpp>

#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace Ovelin {

// The network settings every HTTP request obeys: the proxy, a CA certificate file, and the public keys
// pinned per web origin. One object per process; the HTTP client only reads it.
class NetConfig {
public:
    static NetConfig& instance();

    // Reads the `net_config` object of the configuration commands. True when its proxy object was there
    // and not empty; otherwise nothing changes (the CA path and pins of that object are not read either).
    // A member of the wrong JSON type throws the JSON library's type error.
    bool initFromJSON(const nlohmann::json& config);

    // Stores {"domain_pinned_cert": {origin: hash}} in the secure settings, then replaces the table from
    // it; the result is the store's success.
    bool setPinnedCertOfDomains(const nlohmann::json& json);
    // Replaces the table from the JSON's `domain_pinned_cert`; a null or empty JSON changes nothing.
    void updatePinnedCertOfDomains(const nlohmann::json& json);

    // Origins are "https://" and the host (with ":port" when the URL names one); exact, case-sensitive.
    bool shouldVerifyURL(const std::string& origin) const;
    // The base64 SHA-256 hash of the origin's public key, without "sha256//"; empty when none.
    std::string getPinnedCertOfDomain(const std::string& origin) const;
    // False while the secure setting SP_SSL_PINNING_DISABLED holds a non-zero number; read on every call.
    bool isSslPinningEnabled() const;

    void setProxyUsername(const std::string& username);
    void setProxyPassword(const std::string& password);
    void resetProxyInfo();
    // A consistent copy of the proxy settings.
    ProxyInfo getProxyInfo() const;
    std::string getCaCertPath() const;

    static constexpr const char* pinnedCertKey = "net_domain_domain_pinned_cert";
    static constexpr const char* pinningDisabledKey = "SP_SSL_PINNING_DISABLED";

private:
    NetConfig() = default;

    // Guards proxyInfo and caCertPath, which requests read while configuration commands rewrite them.
    mutable std::mutex settingsMutex;
    ProxyInfo proxyInfo;
    std::string caCertPath;
    // Guards pinnedCerts: lookups shared, replacement exclusive, so a lookup never sees a half-filled table.
    mutable std::shared_mutex lock;
    std::unordered_map<std::string, std::string> pinnedCerts;
};

} // namespace Ovelin
