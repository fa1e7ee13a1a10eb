#include "security/AccountStatus.h"
#include "core/tests/support/PlatformServicesStub.h"
#include "foundation/Config.h"
#include "security/SecureSettings.h"
#include "utils/PlatformUtils.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

using namespace Ovelin;
using json = nlohmann::json;

// Every accessor's answer as JSON, so one table can check them all.
const std::map<std::string, std::function<json()>>& accessors() {
    static const std::map<std::string, std::function<json()>> all = {
        {"email", [] { return json(AccountStatus::email()); }},
        {"profileNameAndEmail",
         [] {
             auto [name, email] = AccountStatus::profileNameAndEmail();
             return json::array({name, email});
         }},
        {"emailHistory", [] { return AccountStatus::emailHistory(); }},
        {"teamId", [] { return json(AccountStatus::teamId()); }},
        {"isOrganizationTeam", [] { return json(AccountStatus::isOrganizationTeam()); }},
        {"teamUserId", [] { return json(AccountStatus::teamUserId()); }},
        {"isPasskeyDisabled", [] { return json(AccountStatus::isPasskeyDisabled()); }},
        {"extensionPolicy", [] { return AccountStatus::extensionPolicy(); }},
        {"isMpReminderDisabled", [] { return json(AccountStatus::isMpReminderDisabled()); }},
        {"isWebsiteIconsDisabled", [] { return json(AccountStatus::isWebsiteIconsDisabled()); }},
        {"pinRequirements", [] { return AccountStatus::pinRequirements(); }},
        {"usePasswordRulesCompliance", [] { return json(AccountStatus::usePasswordRulesCompliance()); }},
        {"restrictedPasswords", [] { return json(AccountStatus::restrictedPasswords()); }},
        {"ssoDomains", [] { return json(AccountStatus::ssoDomains()); }},
        {"teamSection", [] { return AccountStatus::teamSection(); }},
        {"teamName", [] { return json(AccountStatus::teamName()); }},
        {"teamCloud", [] { return json(AccountStatus::teamCloud()); }},
        {"teamDomains", [] { return AccountStatus::teamDomains(); }},
        {"hasCloudScopes", [] { return json(AccountStatus::hasCloudScopes()); }},
        {"cloudScopes", [] { return AccountStatus::cloudScopes(); }},
        {"hasAllowedVaultLocation", [] { return json(AccountStatus::hasAllowedVaultLocation()); }},
        {"allowedVaultLocation", [] { return AccountStatus::allowedVaultLocation(); }},
        {"addonScopes", [] { return AccountStatus::addonScopes(); }},
        {"allowedVaultPath",
         [] {
             auto path = AccountStatus::allowedVaultPath();
             return path ? json(*path) : json();
         }},
        {"isCloudConnected", [] { return json(AccountStatus::isCloudConnected()); }},
        {"isDataMigrated", [] { return json(AccountStatus::isDataMigrated()); }},
        {"lockVaultOnPasswordError", [] { return json(AccountStatus::lockVaultOnPasswordError()); }},
        {"upnPropagationDelayHours", [] { return json(AccountStatus::upnPropagationDelayHours()); }},
        {"isAutoMountSharedVaultsEnabled",
         [] { return json(AccountStatus::isAutoMountSharedVaultsEnabled()); }},
        {"useAppConfigurationDataForPrimaryVault",
         [] { return json(AccountStatus::useAppConfigurationDataForPrimaryVault()); }},
        {"auxService", [] { return AccountStatus::auxService(); }},
        {"hasAuxService", [] { return json(AccountStatus::hasAuxService()); }},
        {"isHubVaultSharingEnabled", [] { return json(AccountStatus::isHubVaultSharingEnabled()); }},
        {"isVaultRecoveryEnabled", [] { return json(AccountStatus::isVaultRecoveryEnabled()); }},
        {"isAuditLogsEnabled", [] { return json(AccountStatus::isAuditLogsEnabled()); }},
        {"vaultSummary", [] { return AccountStatus::vaultSummary(); }},
        {"isVaultSummaryEnabled", [] { return json(AccountStatus::isVaultSummaryEnabled()); }},
    };
    return all;
}

// The answers for a record with nothing in it.
const std::map<std::string, json>& emptyRecordAnswers() {
    static const std::map<std::string, json> answers = {
        {"email", ""},
        {"profileNameAndEmail", json::array({"", ""})},
        {"emailHistory", json::array()},
        {"teamId", ""},
        {"isOrganizationTeam", false},
        {"teamUserId", ""},
        {"isPasskeyDisabled", false},
        {"extensionPolicy", {{"passkey_disabled", false}}},
        {"isMpReminderDisabled", false},
        {"isWebsiteIconsDisabled", false},
        {"pinRequirements", json::object()},
        {"usePasswordRulesCompliance", true},
        {"restrictedPasswords", json::array()},
        {"ssoDomains", json::array()},
        {"teamSection", nullptr},
        {"teamName", ""},
        {"teamCloud", ""},
        {"teamDomains", json::array()},
        {"hasCloudScopes", false},
        {"cloudScopes", nullptr},
        {"hasAllowedVaultLocation", false},
        {"allowedVaultLocation", nullptr},
        {"addonScopes", json::array()},
        {"allowedVaultPath", nullptr},
        {"isCloudConnected", false},
        {"isDataMigrated", false},
        {"lockVaultOnPasswordError", false},
        {"upnPropagationDelayHours", 48},
        {"isAutoMountSharedVaultsEnabled", false},
        {"useAppConfigurationDataForPrimaryVault", false},
        {"auxService", nullptr},
        {"hasAuxService", false},
        {"isHubVaultSharingEnabled", false},
        {"isVaultRecoveryEnabled", false},
        {"isAuditLogsEnabled", false},
        {"vaultSummary", nullptr},
        {"isVaultSummaryEnabled", false},
    };
    return answers;
}

json withTeam(const json& team) {
    return {{"client_policies", {{"team_policy", {{"team", team}}}}}};
}

json withAux(const json& aux) {
    return withTeam({{"name", "Acme"}, {"aux_service", aux}});
}

class AccountStatusTest : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override {
        clear();
        Config::instance().init(json::object());
        PlatformUtils::setServices(nullptr);
    }
    static void clear() {
        for (const char* key : {"ACCOUNT_STATUS_SERIALIZED", "SESSION_EXPIRED", "MASTER_PASSWORD_PWNED"})
            SecureSettings::instance().removeValueForKey(key);
    }
    static void storeText(const std::string& text) {
        SecureSettings::instance().setValueForKey("ACCOUNT_STATUS_SERIALIZED", text);
    }
};

TEST_F(AccountStatusTest, MissingUnreadableOrMistypedRecordsAnswerTheDefaults) {
    const char* texts[] = {
        nullptr, // nothing stored
        "not json at all",
        "[1, 2]",
        R"({"profile": 3, "provider": [], "info": "x", "client_policies": "none"})",
        R"({"client_policies": {"team_policy": [], "security": true, "audit_controls": 5, "browser": 1}})",
    };
    for (const char* text : texts) {
        clear();
        if (text)
            storeText(text);
        for (const auto& [name, expected] : emptyRecordAnswers()) {
            json answer;
            ASSERT_NO_THROW(answer = accessors().at(name)()) << name;
            EXPECT_EQ(answer, expected) << name << " for " << (text ? text : "(nothing)");
        }
    }
}

TEST_F(AccountStatusTest, MembersAreReadFromTheirSections) {
    // Each record with the answers it must give (accessor name -> answer).
    const struct {
        const char* record;
        const char* expected;
    } cases[] = {
        {R"({"profile": {"name": "Ann", "email": "ann@acme.test", "email_history": ["old@acme.test"]},
             "provider": {"team_id": "acme", "team_type": "organization"}, "info": {"teamuser_id": "tu-1"}})",
         R"({"email": "ann@acme.test", "profileNameAndEmail": ["Ann", "ann@acme.test"],
             "emailHistory": ["old@acme.test"], "teamId": "acme", "isOrganizationTeam": true,
             "teamUserId": "tu-1"})"},
        // The team type is compared exactly.
        {R"({"provider": {"team_type": "Organization"}})", R"({"isOrganizationTeam": false})"},
        // Only a team section with the key has cloud scopes; a present team without it gives [].
        {R"({"client_policies": {"team_policy": {"team": {"name": "Acme", "cloud": "gdrive"}}}})",
         R"({"teamName": "Acme", "teamCloud": "gdrive", "hasCloudScopes": false, "cloudScopes": [],
             "allowedVaultLocation": [], "auxService": {}, "hasAuxService": false, "vaultSummary": null})"},
        {R"({"client_policies": {"team_policy": {"team": {"cloud_scopes": null,
                                                           "allowed_vault_location": ["onedrive"]}}}})",
         R"({"hasCloudScopes": true, "hasAllowedVaultLocation": true, "allowedVaultLocation": ["onedrive"]})"},
        // An empty team policy is no team at all.
        {R"({"client_policies": {"team_policy": {}}})",
         R"({"teamSection": null, "cloudScopes": null, "upnPropagationDelayHours": 48, "teamName": ""})"},
        {R"({"client_policies": {"team_policy": {"team": {"upn_propagation_delay_hours": 0}}}})",
         R"({"upnPropagationDelayHours": 0})"},
        {R"({"client_policies": {"team_policy": {"team": {"upn_propagation_delay_hours": "12"}}}})",
         R"({"upnPropagationDelayHours": 48})"},
        {R"({"client_policies": {"team_policy": {"team": {"allowed_vault_path": ""}}}})",
         R"({"allowedVaultPath": null})"},
        {R"({"client_policies": {"team_policy": {"team": {"allowed_vault_path": "/mnt/share",
                                                           "data_migrated": true, "cloud_connected": "yes"}}}})",
         R"({"allowedVaultPath": "/mnt/share", "isDataMigrated": true, "isCloudConnected": false})"},
        {R"({"client_policies": {"team_policy": {"team": {"lock_vault_on_password_error": true,
             "enable_auto_mount_shared_vaults": true, "use_app_configuration_data_for_primary_vault": true,
             "domains": ["acme.test"], "addon_scopes": ["s"]}}}})",
         R"({"lockVaultOnPasswordError": true, "isAutoMountSharedVaultsEnabled": true,
             "useAppConfigurationDataForPrimaryVault": true, "teamDomains": ["acme.test"],
             "addonScopes": ["s"]})"},
        // The browser section cannot switch passkeys off; only the advanced section can.
        {R"({"client_policies": {"browser": {"passkey_disabled": true, "autofill": false}}})",
         R"({"extensionPolicy": {"passkey_disabled": false, "autofill": false}, "isPasskeyDisabled": false})"},
        {R"({"client_policies": {"advanced": {"passkey_disabled": true}}})",
         R"({"extensionPolicy": {"passkey_disabled": true}, "isPasskeyDisabled": true})"},
        {R"({"client_policies": {"security": {"disable_mp_reminder": true, "disable_website_icons": "true",
             "desktop_pin_require_digits": true, "desktop_pin_disallow_patterns": true,
             "mobile_pin_require_uppercase": true}}})",
         R"({"isMpReminderDisabled": true, "isWebsiteIconsDisabled": false,
             "pinRequirements": {"require_uppercase": false, "require_lowercase": false, "require_digits": true,
                                 "require_symbols": false, "patterns_disallowed": true}})"},
        {R"({"client_policies": {"audit_controls": {"use_pwd_rules_compliance": false}}})",
         R"({"usePasswordRulesCompliance": false})"},
        {R"({"client_policies": {"audit_controls": {"use_pwd_rules_compliance": "no"}}})",
         R"({"usePasswordRulesCompliance": true})"},
        {R"({"client_policies": {"audit_controls": {"restricted_passwords": {"a": 1},
                                                     "sso_domains": ["corp.test", "", 7]}}})",
         R"({"restrictedPasswords": [], "ssoDomains": ["corp.test"]})"},
        {R"({"client_policies": {"audit_controls": {"restricted_passwords": ["acme", "winter"]}}})",
         R"({"restrictedPasswords": ["acme", "winter"]})"},
        {R"({"client_policies": {"team_policy": {"team": {"aux_service": {"server_url": "https://hub/",
             "vault_sharing": true, "vault_recovery": 2, "audit_logs": true}}}}})",
         R"({"hasAuxService": true, "isHubVaultSharingEnabled": true, "isVaultRecoveryEnabled": true,
             "isAuditLogsEnabled": true, "vaultSummary": {}, "isVaultSummaryEnabled": false})"},
        {R"({"client_policies": {"team_policy": {"team": {"aux_service": {"vault_recovery": true,
             "vault_summary": {"enabled": true}}}}}})",
         R"({"isVaultRecoveryEnabled": false, "isVaultSummaryEnabled": true})"},
        {R"({"client_policies": {"team_policy": {"team": {"aux_service": {"vault_recovery": 0}}}}})",
         R"({"isVaultRecoveryEnabled": false})"},
    };
    for (const auto& c : cases) {
        storeText(c.record);
        const json answers = json::parse(c.expected);
        for (const auto& [name, expected] : answers.items())
            EXPECT_EQ(accessors().at(name)(), expected) << name << " of " << c.record;
    }
}

TEST_F(AccountStatusTest, MobileDevicesReadTheMobilePinKeys) {
    AccountStatus::setRecord({{"client_policies",
                               {{"security",
                                 {{"desktop_pin_require_digits", true},
                                  {"mobile_pin_require_uppercase", true},
                                  {"mobile_pin_disallow_patterns", true}}}}}});
    Config::instance().init({{"mobile", 1}});
    EXPECT_EQ(AccountStatus::pinRequirements(), (json{{"require_uppercase", true},
                                                      {"require_lowercase", false},
                                                      {"require_digits", false},
                                                      {"require_symbols", false},
                                                      {"patterns_disallowed", true}}));
}

TEST_F(AccountStatusTest, SessionExpiryAndTheCompromisedPasswordMark) {
    SecureSettings& settings = SecureSettings::instance();
    const struct {
        const char* stored;
        bool expired;
    } sessions[] = {{nullptr, false}, {"{}", false},          {"[]", false},     {"null", false},
                    {"false", true},  {R"({"at": 1})", true}, {"garbage", false}};
    for (const auto& s : sessions) {
        settings.removeValueForKey("SESSION_EXPIRED");
        if (s.stored)
            settings.setValueForKey("SESSION_EXPIRED", s.stored);
        EXPECT_EQ(AccountStatus::isSessionExpired(), s.expired) << (s.stored ? s.stored : "(nothing)");
    }

    settings.setValueForKey("MASTER_PASSWORD_PWNED", "1");
    AccountStatus::setRecord(
        {{"client_policies", {{"security", {{"check_master_password_compromised", true}}}}}});
    EXPECT_TRUE(AccountStatus::checkMasterPasswordCompromised());
    EXPECT_EQ(settings.getValueForKey("MASTER_PASSWORD_PWNED", ""), "1");
    AccountStatus::setRecord(json::object());
    EXPECT_FALSE(AccountStatus::checkMasterPasswordCompromised());
    EXPECT_EQ(settings.getValueForKey("MASTER_PASSWORD_PWNED", "gone"), "gone");
}

TEST_F(AccountStatusTest, HubUrlMustMatchTheManagedOne) {
    const struct {
        const char* managed;
        json record;
        bool matches;
    } cases[] = {
        {"", withAux({{"server_url", "https://other/"}}), true},
        {"https://Hub.Acme.test", json::object(), true},
        {"https://Hub.Acme.test", withAux({{"server_url", "https://hub.acme.test/"}}), true},
        {"https://hub.acme.test/", withAux({{"server_url", "https://hub.acme.test/api"}}), false},
        {"https://hub.acme.test/", withAux({{"server_url", ""}}), false},
        {"https://hub.acme.test/", withAux({{"vault_sharing", true}}), false},
    };
    for (const auto& c : cases) {
        Config::instance().init({{"ovelin_hub_url_in_mdm", c.managed}});
        AccountStatus::setRecord(c.record);
        EXPECT_EQ(AccountStatus::isHubUrlMatchingMdm(), c.matches) << c.managed << " " << c.record.dump();
    }
}

class HostNames : public Ovelin::testing::PlatformServicesStub {
public:
    std::string getHostOrDomain(const std::string& address, bool wantHost) override {
        if (address == "shop.example.test")
            return wantHost ? "shop.example.test" : "example.test";
        return address;
    }
};

TEST_F(AccountStatusTest, HttpDomainsHoldHostsAndRegistrableDomains) {
    HostNames hosts;
    PlatformUtils::setServices(&hosts);
    AccountStatus::setRecord({{"client_policies", {{"browser", {{"http_domains", {"shop.example.test"}}}}}}});
    EXPECT_EQ(AccountStatus::httpDomains(), (std::set<std::string>{"example.test", "shop.example.test"}));
    AccountStatus::setRecord({{"client_policies", {{"browser", {{"http_domains", {"intranet"}}}}}}});
    EXPECT_EQ(AccountStatus::httpDomains(), (std::set<std::string>{"intranet"}));
}

TEST_F(AccountStatusTest, HubServerInfoComesFromTheHubSettings) {
    Config::instance().init({{"os_name", "Linux"}, {"app_version", "7.1"}});
    const json base = {{"server_url", "https://hub.acme.test/"}, {"server_id", "srv-1"}};

    AccountStatus::setRecord(json::object());
    HubServerInfo none = AccountStatus::hubServerInfo();
    EXPECT_TRUE(none.serverUrl.empty() && none.teamId.empty() && none.serverId.empty() &&
                none.userAgent.empty() && none.pinnedKey.empty());

    json record = withAux(base);
    record["provider"] = {{"team_id", "acme"}};
    AccountStatus::setRecord(record);
    HubServerInfo info = AccountStatus::hubServerInfo();
    EXPECT_EQ(info.serverUrl, "https://hub.acme.test/");
    EXPECT_EQ(info.teamId, "acme");
    EXPECT_EQ(info.serverId, "srv-1");
    EXPECT_EQ(info.userAgent, "");
    EXPECT_TRUE(info.pinnedKey.empty());

    json pinned = base;
    pinned["server_certificate_sha256_hash"] = "AbC+/=";
    AccountStatus::setRecord(withAux(pinned));
    EXPECT_EQ(AccountStatus::hubServerInfo().pinnedKey, "sha256//AbC+/=");

    // Our own hub service gets the user agent; the test is exact and needs the slash.
    const struct {
        const char* url;
        const char* agent;
    } agents[] = {{"https://acme.ovelin.app/", "Mozilla/5.0 Ovelin/Linux/7.1"},
                  {"https://acme.ovelin.app", ""},
                  {"https://acme.OVELIN.app/", ""},
                  {"https://ovelin.app.evil.test/", ""}};
    for (const auto& a : agents) {
        json hub = base;
        hub["server_url"] = a.url;
        AccountStatus::setRecord(withAux(hub));
        EXPECT_EQ(AccountStatus::hubServerInfo().userAgent, a.agent) << a.url;
    }

    AccountStatus::setRecord(withAux({{"server_id", "srv-1"}}));
    EXPECT_THROW(AccountStatus::hubServerInfo(), nlohmann::json::type_error);
}

} // namespace
