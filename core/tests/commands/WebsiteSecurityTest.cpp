#include "websecurity/AndAppAssociationChecker.h"
#include "websecurity/AuditTower.h"
#include "websecurity/BreachChecker.h"
#include "websecurity/PasskeyChecker.h"
#include "websecurity/TwoFAChecker.h"

#include "alerts/AlertManager.h"
#include "audit/SecurityInspector.h"
#include "commands/Core.h"
#include "security/MemoryCipher.h"
#include "security/SecureSettings.h"
#include "support/CommandHarness.h"
#include "url/UrlUtils.h"
#include "utils/DateUtils.h"
#include "utils/PlatformUtils.h"
#include "vault/Vault.h"

#include "core/tests/support/PlatformServicesStub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace Ovelin {
namespace {

using testing::CommandHarness;

using AddressHost = testing::AddressHostStub;

class WebsiteSecurityTest : public ::testing::Test {
protected:
    CommandHarness h;
    AddressHost host;

    void SetUp() override {
        PlatformUtils::setServices(&host);
        h.configure();
        ASSERT_EQ(h.createVault("primary", "pw")["success"], true);
    }
    void TearDown() override { PlatformUtils::setServices(nullptr); }

    AuditTower& tower() { return h.core().auditTower(); }
    static SecureSettings& settings() { return SecureSettings::instance(); }
    std::shared_ptr<Vault> primary() { return h.core().teamManager().getVault("primary", "local"); }

    std::string writeSeed(const nlohmann::json& document) {
        const std::string path = (h.base() / "auditTowerData.json").string();
        std::ofstream(path) << document.dump();
        return path;
    }

    void addLogin(const std::string& uuid, const std::vector<std::pair<std::string, std::string>>& fields) {
        ASSERT_EQ(h.addItem(uuid, "login", fields)["success"], true);
    }

    static nlohmann::json breach(const std::string& uuid, const std::string& domain, std::int64_t at, int id = 0) {
        return {{"id", id}, {"uuid", uuid}, {"domain", domain}, {"breach_date", std::to_string(at)}};
    }
};

TEST_F(WebsiteSecurityTest, SeedIsAppliedWhileTheStoredTimesAskForIt) {
    const nlohmann::json seed = {
        {"breach_timestamp", "100"},
        {"two_factor_auth_timestamp", "250"},
        {"passkey_timestamp", "90"},
        {"breached_domains", {breach("b1", "example.com", 50, 1)}},
        {"2fa_domains", {{{"domain", "example.com"}, {"tfa_type", {"totp"}}}}},
        {"passkey_domains", {{{"domain", "example.com"}, {"usage_type", {"sign_in"}}}}}};
    tower().setAuditDataPath(writeSeed(seed));
    tower().init(); // already ran when the vault opened without a seed: runs again with it
    EXPECT_EQ(settings().getUInt64ValueForKey(AuditTower::kTowerUpdatedKey, 0), 250u);
    EXPECT_EQ(settings().getUInt64ValueForKey(AuditTower::kPasskeyUpdatedKey, 0), 90u);
    EXPECT_EQ(tower().getLastUpdatedAt(), "90");
    EXPECT_EQ(tower().getTwoFAChecker()->getAllTwoFADomains().size(), 1u);

    // Only the passkey list is missing: only it is applied again.
    settings().removeValueForKey(AuditTower::kPasskeyUpdatedKey);
    ASSERT_TRUE(tower().getTwoFAChecker()->update(
        nlohmann::json::array({{{"domain", "example.com"}, {"have_tfa", false}, {"tfa_type", {"totp"}}}})));
    ASSERT_TRUE(tower().getPasskeyChecker()->update(
        nlohmann::json::array({{{"domain", "example.com"}, {"have_passkey", false}, {"usage_type", {"x"}}}})));
    tower().init();
    EXPECT_TRUE(tower().getTwoFAChecker()->getAllTwoFADomains().empty());
    EXPECT_EQ(tower().getPasskeyChecker()->getAllPasskeyDomains().size(), 1u);
    EXPECT_EQ(tower().getLastUpdatedAt(), "90");

    // A seed whose times are all "0" is applied but records nothing.
    settings().removeValueForKey(AuditTower::kTowerUpdatedKey);
    settings().removeValueForKey(AuditTower::kPasskeyUpdatedKey);
    nlohmann::json test = seed;
    test["breach_timestamp"] = "0";
    test["two_factor_auth_timestamp"] = "0";
    test["passkey_timestamp"] = "0";
    tower().setAuditDataPath(writeSeed(test));
    tower().init();
    EXPECT_EQ(tower().getTwoFAChecker()->getAllTwoFADomains().size(), 1u);
    EXPECT_EQ(tower().getLastUpdatedAt(), "0");
    EXPECT_FALSE(tower().addBreachChecker()) << "a registered checker is kept";
}

TEST_F(WebsiteSecurityTest, CheckersStoreTheirListsAndAnswerLookups) {
    auto breaches = tower().getBreachChecker();
    ASSERT_TRUE(breaches);
    EXPECT_EQ(breaches->getLatestBreachedAt(), 0);
    nlohmann::json later = breach("u1", "example.com", 300);
    later["title"] = "later";
    ASSERT_TRUE(breaches->update({breach("u1", "example.com", 200), later,
                                  {{"uuid", "u2"}, {"id", 7}, {"domain", "Example.org"}, {"breach_date", "abc"}}}));
    const auto info = breaches->getBreachInfoForDomains({"example.com", "example.org"}, 0);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].title, "later");
    EXPECT_EQ(breaches->getLatestBreachedAt(), 300);
    EXPECT_EQ(breaches->getBreachedDomains(-1).size(), 2u);
    // A malformed list writes nothing at all.
    EXPECT_FALSE(breaches->update({breach("u3", "x.com", 10, 3), "not a record"}));
    EXPECT_EQ(breaches->getBreachedDomains(-1).size(), 2u);

    auto twoFA = tower().getTwoFAChecker();
    ASSERT_TRUE(twoFA->update({{{"domain", "b.com"}, {"tfa_type", {"sms"}}},
                               {{"domain", "a.com"}, {"tfa_type", {"totp"}}, {"help_link", "https://a.com/2fa"}},
                               {{"domain", "c.com"}},
                               42}));
    const auto sites = twoFA->getTwoFAInfoForDomains({"b.com", "a.com", "b.com", "z.com"});
    ASSERT_EQ(sites.size(), 3u);
    EXPECT_EQ(sites[0].domain, "b.com");
    EXPECT_EQ(sites[1].tfa_type, R"(["totp"])");
    EXPECT_EQ(sites[2].domain, "b.com");

    auto apps = tower().getAndAppAssociationChecker();
    ASSERT_TRUE(apps->update({{{"domain", "b.com"}, {"package_name", "p"}, {"sha_256", "K1"}},
                              {{"domain", "B.com"}, {"package_name", "p"}, {"sha_256", "K1"}},
                              {{"domain", "b.com"}, {"package_name", "p"}, {"sha_256", "K1"}},
                              {{"domain", "c.com"}, {"package_name", "p"}, {"sha_256", "K2"}}}));
    EXPECT_EQ(apps->getAppAssociationDomains("p", "K1"), (std::vector<std::string>{"B.com", "b.com"}));
    EXPECT_TRUE(apps->getAppAssociationDomains("p", "K3").empty());
    // A malformed Android list stops the whole document, passkeys included.
    EXPECT_THROW(tower().updateFromJson({{"and_app_association", {1}},
                                         {"passkey_domains", {{{"domain", "p.com"}, {"usage_type", {"x"}}}}}}),
                 nlohmann::json::exception);
    EXPECT_TRUE(tower().getPasskeyChecker()->getPasskeyInfoForDomains({"p.com"}).empty());

    auto passkeys = tower().getPasskeyChecker();
    EXPECT_FALSE(passkeys->update({{{"domain", "q.com"}, {"usage_type", {"x"}}}, {{"domain", "r.com"}, {"usage_type", {"x"}}, {"help_link", 5}}}));
    EXPECT_TRUE(passkeys->getAllPasskeyDomains().empty()) << "nothing is written before the whole input was read";
    ASSERT_TRUE(passkeys->update({{{"domain", "q.com"}, {"usage_type", {"sign_in"}}, {"created_date", "77"}}}));
    const auto found = passkeys->getPasskeyInfoForDomains({"q.com"});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].created_date, 77);
    EXPECT_GT(found[0].modified_date, 77) << "a missing date is now";
    EXPECT_EQ(found[0].extra, nlohmann::json::object());
}

TEST_F(WebsiteSecurityTest, VaultItemsAreMatchedAgainstTheWebsiteData) {
    addLogin("aaaaaaaa-0000-4000-8000-000000000001", {{"url", "https://Login.Example.com/in"}, {"password", "a"}});
    addLogin("aaaaaaaa-0000-4000-8000-000000000002", {{"url", "https://shop.example.org"}, {"password", "b"}});
    addLogin("aaaaaaaa-0000-4000-8000-000000000003",
             {{"url", "https://mail.example.net"}, {"password", "c"}, {"totp", "JBSWY3DPEHPK3PXP"}});
    const std::int64_t later = static_cast<std::int64_t>(currentTimeSeconds()) + 1000;
    ASSERT_TRUE(tower().updateFromJson(
        {{"breached_domains", {breach("b1", "example.com", later, 1), breach("b2", "shop.example.org", later, 2)}},
         {"2fa_domains",
          {{{"domain", "example.net"}, {"tfa_type", {"totp"}}}, {{"domain", "example.com"}, {"tfa_type", {"sms"}}}}},
         {"passkey_domains", {{{"domain", "example.org"}, {"usage_type", {"sign_in"}}}}}}));

    SecurityInspector* inspector = primary()->securityInspector();
    ASSERT_NE(inspector, nullptr);
    const auto breached = inspector->getBreachedItemsAndDomains();
    ASSERT_EQ(breached.size(), 2u);
    EXPECT_EQ(breached.at("aaaaaaaa-0000-4000-8000-000000000001"), std::unordered_set<std::string>{"example.com"});
    EXPECT_EQ(breached.at("aaaaaaaa-0000-4000-8000-000000000002"),
              std::unordered_set<std::string>{"shop.example.org"});
    // A one-time-password secret means the two-factor suggestion is not needed.
    EXPECT_EQ(inspector->getTwoFAItemsAndDomains().size(), 2u);
    EXPECT_EQ(inspector->getTwoFASupportedItemUUIDS(),
              std::vector<std::string>{"aaaaaaaa-0000-4000-8000-000000000001"});
    EXPECT_EQ(inspector->getPasskeySupportedItemUUIDS(),
              std::vector<std::string>{"aaaaaaaa-0000-4000-8000-000000000002"});
    const auto counts = inspector->getAuditAlertCounts();
    EXPECT_EQ(counts.breachedCount, 2);
    EXPECT_EQ(counts.twoFACount, 2);
    EXPECT_EQ(counts.passkeyCount, 1);

    // Breaches older than every password match nothing.
    ASSERT_TRUE(tower().getBreachChecker()->update({breach("b1", "example.com", 5, 1), breach("b2", "shop.example.org", 5, 2)}));
    EXPECT_TRUE(inspector->getBreachedItemsAndDomains().empty());

    // The alert manager reads the same data.
    ASSERT_TRUE(tower().getBreachChecker()->update(nlohmann::json::array({breach("b1", "example.com", later, 1)})));
    EXPECT_EQ(h.core().alertManager().getBreachedItemCount(), 1);
}

} // namespace
} // namespace Ovelin
