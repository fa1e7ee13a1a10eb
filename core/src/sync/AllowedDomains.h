#pragma once

#include "security/SecureMemory.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace Ovelin {

// The match of a cloud account's domain against an organisation's list of
// allowed e-mail domains ("allowed_domains" of its settings).
class AllowedDomains {
public:
    AllowedDomains() = delete;

    // True when one element of the list (an array, the values of an object,
    // or a single text) equals the domain, a leading "@" of the element
    // dropped and ASCII letters compared without regard to case. An element
    // that is not a text never matches.
    static bool isDomainAllowed(const nlohmann::json& allowedDomains, const std::string& domain);
    // The same for a domain held in wiping memory; the domain is wiped
    // before the answer is returned.
    static bool isDomainAllowed(const nlohmann::json& allowedDomains, std::unique_ptr<secure_string>& domain);
};

} // namespace Ovelin
