#include "commands/SSODomainHandler.h"
#include "commands/Core.h"
#include "items/Item.h"
#include "security/AccountStatus.h"
#include "security/SSODomainPwdManager.h"
#include "support/CommandHarness.h"
#include "url/UrlUtils.h"
#include "utils/PlatformUtils.h"
#include "vault/Template.h"
#include "vault/Vault.h"

#include "core/tests/support/PlatformServicesStub.h"

#include <gtest/gtest.h>

namespace Ovelin {
namespace {

using testing::CommandHarness;

constexpr const char* kOwnSso = "aaaaaaaa-0000-4000-8000-000000000001";    // SSO site, account's e-mail
constexpr const char* kOtherUser = "aaaaaaaa-0000-4000-8000-000000000002"; // SSO site, someone else
constexpr const char* kReuser = "aaaaaaaa-0000-4000-8000-000000000003";    // other site, same password
constexpr const char* kUnrelated = "aaaaaaaa-0000-4000-8000-000000000004"; // other site, own password

using AddressHost = testing::AddressHostStub;

class SSODomainHandlerTest : public ::testing::Test {
protected:
    CommandHarness h;
    AddressHost host;
    SSODomainHandler handler;

    void SetUp() override {
        PlatformUtils::setServices(&host);
        h.configure();
        ASSERT_EQ(h.createVault("primary", "pw")["success"], true);
        setPolicy({"Corp.com"});
        addLogin(kOwnSso, "https://login.corp.com/start", "ME@corp.com", "shared secret");
        addLogin(kOtherUser, "https://corp.com/portal", "someone@else.org", "shared secret");
        addLogin(kReuser, "https://shop.example.org", "me@corp.com", "shared secret");
        addLogin(kUnrelated, "https://news.example.org", "me@corp.com", "its own password");
    }
    void TearDown() override {
        AccountStatus::setRecord(nlohmann::json::object());
        PlatformUtils::setServices(nullptr);
    }

    static void setPolicy(const std::vector<std::string>& domains) {
        AccountStatus::setRecord({{"profile", {{"email", "me@corp.com"}}},
                                  {"client_policies", {{"audit_controls", {{"sso_domains", domains}}}}}});
    }

    std::shared_ptr<Vault> primary() { return h.core().teamManager().getVault("primary", "local"); }

    void addLogin(const char* uuid, const char* url, const char* user, const char* password) {
        auto templ = std::make_unique<Template>("login.default", "Login", IconData(), "login", 0, false);
        for (
            auto& field : Template::fieldsFromJson(
                R"([{"uid":11,"label":"Username","type":"username","orde":1,"sensitive":0,"deleted":0,"updated_at":0},
                     {"uid":12,"label":"Password","type":"password","orde":2,"sensitive":1,"deleted":0,"updated_at":0},
                     {"uid":13,"label":"Website","type":"url","orde":3,"sensitive":0,"deleted":0,"updated_at":0}])"))
            templ->addField(std::move(field));
        auto item = Item::createFromTemplate(templ, uuid, "primary", "local");
        ASSERT_TRUE(item->setFieldValueByUid(user, 11, 100));
        ASSERT_TRUE(item->setFieldValueByUid(password, 12, 100));
        ASSERT_TRUE(item->setFieldValueByUid(url, 13, 100));
        ASSERT_TRUE(primary()->addItem(item));
    }

    std::set<std::string> rows() {
        std::set<std::string> uuids;
        for (const auto& row : SSODomainPwdManager().getAllPasswordHashes())
            uuids.insert(row.itemUuid);
        return uuids;
    }
};

TEST_F(SSODomainHandlerTest, TheUnlockRebuildKeepsOnlyTheAccountsOwnSignIns) {
    handler.refreshAll();
    EXPECT_EQ(rows(), (std::set<std::string>{kOwnSso}));
    const auto stored = SSODomainPwdManager().getAllPasswordHashes();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.begin()->domains, (std::set<std::string>{"corp.com"}));

    // The only holder of its password is not a reuse of itself.
    EXPECT_FALSE(handler.isItemIdenticalToSSOItem(kOwnSso, "primary", "local"));
    EXPECT_TRUE(handler.isItemIdenticalToSSOItem(kReuser, "primary", "local"));
    EXPECT_FALSE(handler.isItemIdenticalToSSOItem(kUnrelated, "primary", "local"));
    EXPECT_EQ(handler.getItemsReusingSSOPasswords("primary", "local"),
              (std::set<std::string>{kOtherUser, kReuser}));

    // A changed item is recorded without the e-mail test; SSO items never
    // count as reusing each other's password.
    EXPECT_TRUE(handler.addOrUpdateItemIfRequired(kOtherUser, "primary", "local"));
    EXPECT_FALSE(handler.addOrUpdateItemIfRequired(kReuser, "primary", "local"));
    EXPECT_EQ(rows(), (std::set<std::string>{kOwnSso, kOtherUser}));
    EXPECT_EQ(handler.getItemsReusingSSOPasswords("primary", "local"), (std::set<std::string>{kReuser}));
}

TEST_F(SSODomainHandlerTest, NoPolicyMeansAnEmptyTableAndDeletionsWorkOnClosedVaults) {
    handler.refreshAll();
    ASSERT_FALSE(rows().empty());
    setPolicy({});
    handler.refreshAll();
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(handler.isItemIdenticalToSSOItem(kReuser, "primary", "local"));

    setPolicy({"corp.com"});
    handler.refreshAll();
    ASSERT_EQ(h.send("master", "lock_closed")["success"], true);
    EXPECT_FALSE(handler.addOrUpdateItemIfRequired(kOtherUser, "primary", "local"));
    EXPECT_TRUE(handler.getItemsReusingSSOPasswords("primary", "local").empty());
    handler.onItemChanged(SSODomainHandler::Deleted, kOwnSso, "primary", "local");
    EXPECT_TRUE(rows().empty());
}

TEST_F(SSODomainHandlerTest, EveryUnlockRebuildsTheTable) {
    SSODomainPwdManager().removeAll();
    ASSERT_EQ(h.core().startUnlockedServices(false)["success"], true);
    EXPECT_EQ(rows(), (std::set<std::string>{kOwnSso}));
}

} // namespace
} // namespace Ovelin
