#include "vault/DomainSet.h"

#include "url/UrlUtils.h"

namespace Ovelin {

bool isUrlInDomainSet(const std::unordered_set<std::string>& names, const std::string& url) {
    const std::string domain = UrlUtils::getHostOrDomain(url, false);
    if (names.count(domain) != 0)
        return true;
    return names.count(UrlUtils::getHostOrDomain(url, true)) != 0;
}

} // namespace Ovelin
