#include "sync/AllowedDomains.h"

#include <gtest/gtest.h>

using namespace Ovelin;

TEST(AllowedDomainsTest, WholeDomainsMatchWithoutRegardToAsciiCase) {
    struct Case {
        const char* list;
        const char* domain;
        bool allowed;
    };
    const Case cases[] = {
        {R"(["@Corp.EXAMPLE"])", "corp.example", true},
        {R"(["other.example", "corp.example"])", "CORP.example", true},
        {R"(["mail.corp.example"])", "corp.example", false},
        {R"(["corp.example"])", "mail.corp.example", false},
        {R"(["corp.example"])", "", false},
        {R"(["@"])", "", false},
        {R"(["@"])", "@", false},
        {R"(["", "corp.example"])", "corp.example", true},
        {R"("corp.example")", "corp.example", true},
        {R"({"a":"corp.example"})", "corp.example", true},
        {R"([])", "corp.example", false},
        {R"(null)", "corp.example", false},
        {R"([42, {"d":"corp.example"}])", "corp.example", false},
        {R"(["@@corp.example"])", "@corp.example", true},
        {"[\"CAF\\u00c9.example\"]", "caf\xc3\xa9.example", false},
        {"[\"caf\\u00e9.example\"]", "CAF\xc3\xa9.EXAMPLE", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " / " + c.domain);
        const auto list = nlohmann::json::parse(c.list);
        EXPECT_EQ(AllowedDomains::isDomainAllowed(list, std::string(c.domain)), c.allowed);
        auto secure = SecureMemory::makeSecureString(c.domain);
        EXPECT_EQ(AllowedDomains::isDomainAllowed(list, secure), c.allowed);
        EXPECT_EQ(secure, nullptr);
    }
}
