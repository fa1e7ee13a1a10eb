#include <gtest/gtest.h>

#include "support/ImporterProcess.h"

using namespace Ovelin::test;
using nlohmann::json;

namespace {

TEST(ChromeTest, EveryColumnButNameBecomesAField) {
    TempDir dir;
    std::string csv = "name,url,username,password,note\n"
                      "example.com,https://example.com/login,alice,\"pa,ss\"\"word\",\"first\nsecond\"\n"
                      "empty.example,,,,\n";
    for (const auto& content : {csv, utf16WithBom(csv)}) {
        auto r = runImporter({"chrome", dir.writeFile("Chrome Passwords.csv", content)});
        ASSERT_EQ(r.status, 0);
        auto doc = documentOf(r);
        ASSERT_EQ(doc["items"].size(), 2u);
        const auto& first = doc["items"][0];
        EXPECT_EQ(first["title"], "example.com");
        EXPECT_EQ(first["note"], "");
        EXPECT_FALSE(first.contains("favorite"));
        EXPECT_EQ(first["fields"], json::parse(R"([
            {"value":"https://example.com/login","type":"url","uid":"13"},
            {"value":"alice","type":"username","uid":"10"},
            {"value":"pa,ss\"word","type":"password","uid":"11"},
            {"value":"first\nsecond","type":"note","label":"Note"}])"));
        const auto& second = doc["items"][1];
        EXPECT_EQ(second["title"], "empty.example");
        EXPECT_EQ(second["fields"].size(), 4u); // empty cells still give fields
        EXPECT_EQ(second["fields"][3], json::parse(R"({"value":"","type":"note","label":"Note"})"));
        EXPECT_EQ(doc["folders"], json::array());
        EXPECT_EQ(doc["importLogs"]["itemMetaList"][0]["title"], "example.com");
    }
    // A UTF-8 mark stays on the first column name, so "name" is not found and becomes a field.
    auto bom = documentOf(runImporter({"chrome", dir.writeFile("bom.csv", kUtf8Bom + csv)}));
    EXPECT_EQ(bom["items"][0]["title"], "");
    EXPECT_EQ(bom["items"][0]["fields"][0]["label"], kUtf8Bom + "name"); // the mark is no separator
    EXPECT_EQ(bom["importLogs"]["itemMetaList"][0]["title"], "example.com");
}

TEST(ChromeTest, RepeatedColumnsAndItemsWithoutFields) {
    TempDir dir;
    auto doc =
        documentOf(runImporter({"chrome", dir.writeFile("c.csv", "name,url,url,e-mail\nA,u1,u2,a@b.c\n")}));
    EXPECT_EQ(doc["items"][0]["fields"], json::parse(R"J([
        {"value":"u1","type":"url","uid":"13"},
        {"value":"u2","type":"url","label":"Url(1)"},
        {"value":"a@b.c","type":"email","label":"E-Mail"}])J"));
    auto only = documentOf(runImporter({"chrome", dir.writeFile("n.csv", "name\nA\n")}));
    EXPECT_TRUE(only["items"][0]["fields"].is_null());
}

} // namespace
