#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace Ovelin {

// The last failure of the hub connection; not failed, code 0 and an empty
// message while the hub answers.
struct HubConnectionState {
    bool failed = false;
    std::int32_t code = 0;
    std::string message;

    nlohmann::json toJson() const {
        return {
            {"error_occurred", failed}, {"error_code", code}, {"description", message}, {"success", false}};
    }
};

} // namespace Ovelin
