#include "vault/DomainSet.h"

#include "url/Url.h"
#include "url/UrlUtils.h"
#include "utils/PlatformUtils.h"

#include "core/tests/support/PlatformServicesStub.h"

#include <gtest/gtest.h>

using namespace Ovelin;

namespace {

// The desktop host normally answers host and domain look-ups; here the URL
// library does.
class UrlOnlyPlatform : public Ovelin::testing::PlatformServicesStub {
public:
    std::string getHostOrDomain(const std::string& address, bool wantHost) override {
        if (address.empty())
            return {};
        std::string host;
        try {
            Url url(address);
            host = url.host();
        } catch (const std::exception&) {
            return {};
        }
        return wantHost ? host : UrlUtils::getRegistrableDomain(host);
    }
};

} // namespace

TEST(DomainSetTest, DomainOrHostMatchesExactly) {
    UrlOnlyPlatform platform;
    PlatformUtils::setServices(&platform);
    const std::unordered_set<std::string> domains = {"example.com"};
    const std::unordered_set<std::string> hosts = {"login.shop.org"};
    struct Case {
        const std::unordered_set<std::string>* set;
        const char* url;
        bool expected;
    } cases[] = {
        {&domains, "https://www.example.com/path", true}, {&domains, "https://deep.sub.example.com", true},
        {&domains, "https://example.org", false},         {&hosts, "https://login.shop.org/x", true},
        {&hosts, "https://www.shop.org/x", false},        {&domains, "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isUrlInDomainSet(*c.set, c.url), c.expected) << c.url;
    EXPECT_TRUE(isUrlInDomainSet({""}, ""));
    PlatformUtils::setServices(nullptr);
}
