#pragma once

#include <cstdint>
#include <string>

namespace Ovelin::NmHost {

// One reply of the host. In JSON: "success" always, "port" only when not 0,
// "message" only when not empty, in that order, compact, without a line end.
struct Response {
    bool Success = false;
    std::int64_t Port = 0;
    std::string Message;

    std::string toJson() const;
};

} // namespace Ovelin::NmHost
