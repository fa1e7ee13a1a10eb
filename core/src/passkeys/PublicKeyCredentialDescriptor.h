#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Ovelin {

// One entry of a request's allow or exclude list.
struct PublicKeyCredentialDescriptor {
    std::string type;
    std::vector<std::uint8_t> id;
    std::vector<std::string> transports;
};

} // namespace Ovelin
