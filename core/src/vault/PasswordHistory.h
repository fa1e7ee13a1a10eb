#pragma once

#include "security/SecureMemory.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace Ovelin {

// One generated password with the domain it was made for.
class PasswordHistory {
public:
    PasswordHistory(std::unique_ptr<secure_string> password, std::int64_t time, std::string domain,
                    std::string uuid, std::int32_t deleted)
        : uuid(std::move(uuid)), password(std::move(password)), domain(std::move(domain)), time(time),
          deleted(deleted) {}

    // The password leaves only sealed with the in-memory cipher.
    nlohmann::json toJson() const;

    std::string uuid;
    std::unique_ptr<secure_string> password;
    std::string domain;
    std::int64_t time = 0;
    std::int32_t deleted = 0;
};

} // namespace Ovelin
