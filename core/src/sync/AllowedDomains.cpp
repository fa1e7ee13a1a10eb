#include "sync/AllowedDomains.h"

#include <cctype>
#include <string_view>

namespace Ovelin {

namespace {

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        const auto upperX = x < 0x80 ? static_cast<unsigned char>(std::toupper(x)) : x;
        const auto upperY = y < 0x80 ? static_cast<unsigned char>(std::toupper(y)) : y;
        if (upperX != upperY)
            return false;
    }
    return true;
}

bool matches(const nlohmann::json& element, std::string_view domain) {
    if (!element.is_string())
        return false;
    std::string_view allowed = element.get_ref<const std::string&>();
    if (allowed.empty())
        return false;
    if (allowed.front() == '@')
        allowed.remove_prefix(1);
    return !domain.empty() && equalsIgnoringAsciiCase(allowed, domain);
}

bool anyMatches(const nlohmann::json& allowedDomains, std::string_view domain) {
    if (allowedDomains.is_null())
        return false;
    if (allowedDomains.is_array() || allowedDomains.is_object()) {
        for (const nlohmann::json& element : allowedDomains)
            if (matches(element, domain))
                return true;
        return false;
    }
    return matches(allowedDomains, domain);
}

} // namespace

bool AllowedDomains::isDomainAllowed(const nlohmann::json& allowedDomains, const std::string& domain) {
    return anyMatches(allowedDomains, domain);
}

bool AllowedDomains::isDomainAllowed(const nlohmann::json& allowedDomains,
                                     std::unique_ptr<secure_string>& domain) {
    const bool allowed =
        domain && anyMatches(allowedDomains, std::string_view(domain->data(), domain->size()));
    // The secure allocator wipes the buffer when it is released.
    domain.reset();
    return allowed;
}

} // namespace Ovelin
