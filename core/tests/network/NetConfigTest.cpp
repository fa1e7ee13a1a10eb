#include "network/NetConfig.h"

#include "security/SecureSettings.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Ovelin;
using nlohmann::json;

class NetConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        config.resetProxyInfo();
        config.updatePinnedCertOfDomains({{"domain_pinned_cert", json::object()}});
        config.initFromJSON({{"proxy_info_object", {{"proxy_type", 0}}}, {"net_config_ca_cert_path", ""}});
    }
    void TearDown() override { SecureSettings::instance().removeValueForKey(NetConfig::pinningDisabledKey); }

    NetConfig& config = NetConfig::instance();
};

TEST_F(NetConfigTest, InitReadsProxyCaPathAndPins) {
    const json net = {{"proxy_info_object",
                       {{"proxy_hostname", "proxy.local"},
                        {"proxy_port", 3128},
                        {"proxy_type", 2},
                        {"proxy_protocol", 5},
                        {"proxy_username", "user"},
                        {"proxy_password", "pass"}}},
                      {"net_config_ca_cert_path", "/etc/ca.pem"},
                      {"domain_pinned_cert", {{"https://a.example", "HASH-A"}}}};
    EXPECT_TRUE(config.initFromJSON(net));
    const ProxyInfo proxy = config.getProxyInfo();
    EXPECT_EQ(proxy.hostname, "proxy.local");
    EXPECT_EQ(proxy.port, 3128);
    EXPECT_EQ(proxy.type, 2);
    EXPECT_EQ(proxy.protocol, 5);
    EXPECT_EQ(proxy.username, "user");
    EXPECT_EQ(proxy.password, "pass");
    EXPECT_EQ(config.getCaCertPath(), "/etc/ca.pem");
    EXPECT_EQ(config.getPinnedCertOfDomain("https://a.example"), "HASH-A");

    // Only the members present change; pins are added and replaced, never removed.
    EXPECT_TRUE(config.initFromJSON({{"proxy_info_object", {{"proxy_port", 8080}}},
                                     {"domain_pinned_cert", {{"https://b.example", "HASH-B"}}}}));
    EXPECT_EQ(config.getProxyInfo().port, 8080);
    EXPECT_EQ(config.getProxyInfo().hostname, "proxy.local");
    EXPECT_TRUE(config.shouldVerifyURL("https://a.example"));
    EXPECT_TRUE(config.shouldVerifyURL("https://b.example"));
    config.initFromJSON(
        {{"proxy_info_object", {{"proxy_type", 2}}}, {"domain_pinned_cert", {{"https://a.example", "NEW"}}}});
    EXPECT_EQ(config.getPinnedCertOfDomain("https://a.example"), "NEW");

    config.resetProxyInfo();
    const ProxyInfo reset = config.getProxyInfo();
    EXPECT_EQ(reset.port, 80);
    EXPECT_EQ(reset.type, 0);
    EXPECT_EQ(reset.protocol, 0);
    EXPECT_TRUE(reset.hostname.empty() && reset.username.empty() && reset.password.empty());
    EXPECT_EQ(config.getCaCertPath(), "/etc/ca.pem");
    EXPECT_TRUE(config.shouldVerifyURL("https://a.example"));
}

TEST_F(NetConfigTest, InitWithoutProxyObjectChangesNothing) {
    const json others = {{"net_config_ca_cert_path", "/x.pem"}, {"domain_pinned_cert", {{"https://c", "H"}}}};
    const json cases[] = {
        json::object(),
        json::array(),
        "text",
        others,
        {{"proxy_info_object", json::object()}, {"net_config_ca_cert_path", "/x.pem"}},
        {{"proxy_info_object", nullptr}, {"domain_pinned_cert", {{"https://c", "H"}}}},
    };
    for (const json& net : cases) {
        EXPECT_FALSE(config.initFromJSON(net)) << net.dump();
        EXPECT_EQ(config.getCaCertPath(), "");
        EXPECT_FALSE(config.shouldVerifyURL("https://c"));
        EXPECT_EQ(config.getProxyInfo().port, 80);
    }
}

TEST_F(NetConfigTest, WrongTypesThrowAndKeepWhatWasRead) {
    EXPECT_THROW(
        config.initFromJSON({{"proxy_info_object", {{"proxy_hostname", "h"}, {"proxy_port", "80"}}}}),
        json::type_error);
    EXPECT_EQ(config.getProxyInfo().hostname, "h");
    EXPECT_THROW(config.initFromJSON({{"proxy_info_object", {{"proxy_port", 70000}}}}), std::out_of_range);
    EXPECT_THROW(config.initFromJSON({{"proxy_info_object", {1, 2}}}), json::type_error);
    EXPECT_THROW(config.initFromJSON({{"proxy_info_object", {{"proxy_type", 0}}},
                                      {"domain_pinned_cert", {{"https://d", 5}}}}),
                 json::type_error);
    EXPECT_THROW(config.initFromJSON({{"proxy_info_object", {{"proxy_type", 0}}},
                                      {"domain_pinned_cert", json::array({"https://e"})}}),
                 json::type_error);
    EXPECT_FALSE(config.shouldVerifyURL("0"));
}

TEST_F(NetConfigTest, UpdateReplacesTheWholeTable) {
    config.updatePinnedCertOfDomains({{"domain_pinned_cert", {{"https://a", "A"}, {"https://b", "B"}}}});
    config.updatePinnedCertOfDomains({{"domain_pinned_cert", {{"https://c", "C"}, {"https://d", 7}}}});
    EXPECT_FALSE(config.shouldVerifyURL("https://a"));
    EXPECT_EQ(config.getPinnedCertOfDomain("https://c"), "C");
    // A hash that is not a text is kept as an empty hash, so the origin can never be reached unpinned.
    EXPECT_TRUE(config.shouldVerifyURL("https://d"));
    EXPECT_EQ(config.getPinnedCertOfDomain("https://d"), "");

    // Null or empty JSON changes nothing; a table that is not an object empties it.
    config.updatePinnedCertOfDomains(json());
    config.updatePinnedCertOfDomains(json::object());
    EXPECT_TRUE(config.shouldVerifyURL("https://c"));
    {
        Ovelin::Test::LogCapture log;
        config.updatePinnedCertOfDomains({{"domain_pinned_cert", "not an object"}});
        EXPECT_NE(log.all().find("Domain Pinned Cert value is not a JSON!!!"), std::string::npos);
    }
    EXPECT_FALSE(config.shouldVerifyURL("https://c"));
    config.updatePinnedCertOfDomains({{"domain_pinned_cert", {{"https://c", "C"}}}});
    EXPECT_THROW(config.updatePinnedCertOfDomains(json::array({1})), json::type_error);
    EXPECT_FALSE(config.shouldVerifyURL("https://c"));
}

TEST_F(NetConfigTest, LookupIsExact) {
    config.updatePinnedCertOfDomains({{"domain_pinned_cert", {{"https://api.example.com", "H"}}}});
    EXPECT_TRUE(config.shouldVerifyURL("https://api.example.com"));
    for (const char* origin :
         {"https://api.example.com/", "https://API.example.com", "http://api.example.com", ""})
        EXPECT_FALSE(config.shouldVerifyURL(origin)) << origin;
    EXPECT_EQ(config.getPinnedCertOfDomain("https://other"), "");
}

TEST_F(NetConfigTest, PinnedTableIsStoredInSecureSettings) {
    const json table = {{"domain_pinned_cert", {{"https://a.example", "HASH-ü"}}}};
    EXPECT_TRUE(config.setPinnedCertOfDomains(table));
    EXPECT_EQ(SecureSettings::instance().getValueForKey(NetConfig::pinnedCertKey, "", "primary", "local"),
              R"({"domain_pinned_cert":{"https://a.example":"HASH-ü"}})");
    EXPECT_EQ(config.getPinnedCertOfDomain("https://a.example"), "HASH-ü");
}

TEST_F(NetConfigTest, PinningSwitch) {
    EXPECT_TRUE(config.isSslPinningEnabled());
    SecureSettings::instance().setValueForKey(NetConfig::pinningDisabledKey, "1", "primary", "local");
    EXPECT_FALSE(config.isSslPinningEnabled());
    SecureSettings::instance().setValueForKey(NetConfig::pinningDisabledKey, "0", "primary", "local");
    EXPECT_TRUE(config.isSslPinningEnabled());
}

TEST_F(NetConfigTest, ReadersNeverSeeAHalfFilledTable) {
    json big = json::object();
    for (int i = 0; i < 200; ++i)
        big["https://h" + std::to_string(i)] = "H";
    const json table = {{"domain_pinned_cert", big}};
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done.load()) {
            // The first and last origins are always present together, or (between tables) neither.
            const bool first = config.shouldVerifyURL("https://h0");
            const bool last = config.shouldVerifyURL("https://h199");
            if (first && !last)
                ++torn;
        }
    });
    for (int round = 0; round < 50; ++round)
        config.updatePinnedCertOfDomains(table);
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_TRUE(config.shouldVerifyURL("https://h199"));
}
