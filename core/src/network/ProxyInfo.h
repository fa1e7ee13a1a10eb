#pragma once

#include <cstdint>
#include <string>

namespace Ovelin {

// The proxy settings of NetConfig, with the defaults that resetProxyInfo restores.
struct ProxyInfo {
    static constexpr std::int32_t manualType = 2;

    std::uint16_t port = 80;
    std::string username;
    std::string password;
    std::string hostname;
    std::int32_t protocol = 0; // CURLOPT_PROXYTYPE, for the manual and a looked-up proxy alike
    std::int32_t type = 0;     // 2: the manual proxy described here; otherwise the system's proxy per URL
};

} // namespace Ovelin
