#include <gtest/gtest.h>

#include "support/ImporterProcess.h"

using namespace Ovelin::test;
using nlohmann::json;

namespace {

TEST(SafariTest, TitlesAreDomainsAndOtpIsTotp) {
    TempDir dir;
    std::string csv =
        "Title,URL,Username,Password,Notes,OTPAuth,url,Password\n"
        "mail.example.co.uk (alice),https://mail.example.co.uk/,alice,pw,\"n1\nn2\",otpauth://t,x,p2\n"
        "(nobody),,,,,,,\n";
    auto doc = documentOf(runImporter({"safari-browser", dir.writeFile("Passwords.csv", utf16WithBom(csv))}));
    ASSERT_EQ(doc["items"].size(), 2u);
    EXPECT_EQ(doc["items"][0], json::parse(R"J({
        "template_type":"login.default","category":"login","title":"example.co.uk","note":"n1\nn2",
        "fields":[{"value":"https://mail.example.co.uk/","type":"url","uid":"13"},
                  {"value":"alice","type":"username","uid":"10"},{"value":"pw","type":"password","uid":"11"},
                  {"value":"otpauth://t","type":"totp","uid":"102"},
                  {"value":"x","type":"url","label":"url"},
                  {"value":"p2","type":"password","label":"Password(1)"}]})J"));
    EXPECT_EQ(doc["items"][1]["title"], "");
    EXPECT_TRUE(doc["items"][1]["fields"].is_null());
    EXPECT_EQ(doc["importLogs"]["itemMetaList"][0]["title"], "mail.example.co.uk (alice)");
}

TEST(MicrosoftAuthenticatorTest, EveryColumnIsAFieldAndTheTitleIsTheHost) {
    TempDir dir;
    std::string csv = "url,username,password,name,Password,url\n"
                      "https://www.login.example.com/x,alice,pw,Work,P,https://second\n"
                      "login.example.co.uk,,,,,\n";
    auto doc = documentOf(runImporter({"microsoftauthenticator", dir.writeFile("ma.csv", csv)}));
    ASSERT_EQ(doc["items"].size(), 2u);
    EXPECT_EQ(doc["items"][0], json::parse(R"J({
        "template_type":"login.default","category":"login","title":"login.example.com","note":"",
        "fields":[{"value":"https://www.login.example.com/x","type":"url","uid":"13"},
                  {"value":"alice","type":"username","uid":"10"},{"value":"pw","type":"password","uid":"11"},
                  {"value":"Work","type":"text","label":"Name"},{"value":"P","type":"password","label":"Password"},
                  {"value":"https://second","type":"url","label":"Url(1)"}]})J"));
    EXPECT_EQ(doc["items"][1]["title"], "example.co.uk");
    EXPECT_EQ(doc["importLogs"]["itemMetaList"][0]["title"], "https://www.login.example.com/x");
    auto bad =
        documentOf(runImporter({"microsoftauthenticator", dir.writeFile("b.csv", "url,username\na\n")}));
    EXPECT_EQ(bad["error"], true);
}

TEST(OtherBrowsersTest, ChromiumFamilyAndFirefoxLayouts) {
    TempDir dir;
    std::string brave =
        "name,url,username,password,note\nforum.example.org,https://forum.example.org/,bob,pw,hi\n";
    auto b = documentOf(runImporter({"other-browsers", "-ty", "brave", dir.writeFile("b.csv", brave)}));
    EXPECT_EQ(b["items"][0], json::parse(R"J({
        "template_type":"login.default","category":"login","title":"example.org","note":"hi",
        "fields":[{"value":"https://forum.example.org/","type":"url","uid":"13"},
                  {"value":"bob","type":"username","uid":"10"},{"value":"pw","type":"password","uid":"11"}]})J"));

    std::string firefox =
        "url,username,password,httpRealm,formActionOrigin,guid,timeCreated,timeLastUsed,"
        "timePasswordChanged,Password\n"
        "https://www.shop.example:8443,eve,pw,,https://shop.example,{1},1618033988749,1,,P2\n";
    auto f = documentOf(runImporter({"other-browsers", dir.writeFile("f.csv", firefox), "-ty", "firefox"}));
    EXPECT_EQ(f["items"][0], json::parse(R"J({
        "template_type":"login.default","category":"login","title":"shop.example","createdAt":1618033988,
        "updated_at":0,
        "fields":[{"value":"https://www.shop.example:8443","type":"url","uid":"13"},
                  {"value":"eve","type":"username","uid":"10"},{"value":"pw","type":"password","uid":"11"},
                  {"value":"","type":"text","label":"httpRealm"},
                  {"value":"P2","type":"password","label":"Password"}]})J"));
    EXPECT_EQ(f["importLogs"]["itemMetaList"][0]["title"], "https://www.shop.example:8443");

    for (const char* ty : {"Firefox", ""}) {
        auto r = runImporter({"other-browsers", "-ty", ty, "/nonexistent.csv"});
        EXPECT_EQ(documentOf(r)["message"], "Use -ty brave/firefox/opera/edge");
    }
    auto none = documentOf(runImporter({"other-browsers", "/nonexistent.csv"}));
    EXPECT_EQ(none["message"], "Use -ty brave/firefox/opera/edge");
    auto onlyName = documentOf(
        runImporter({"other-browsers", "-ty", "edge", dir.writeFile("e.csv", "name,note\na,b\n")}));
    EXPECT_TRUE(onlyName["items"][0]["fields"].is_null());
}

} // namespace
