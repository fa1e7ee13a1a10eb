#include <gtest/gtest.h>

#include "support/ImporterProcess.h"

using namespace Ovelin::test;
using nlohmann::json;

namespace {

TEST(KeePassXTest, GroupsDatesAndFields) {
    TempDir dir;
    std::string csv = "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\","
                      "\"Last Modified\",\"Created\"\n"
                      "\"Root/Internet\",\"Forum\",\"bob\",\"pw\",\"https://"
                      "forum.example\",\"note\nmore\",\"otpauth://x\",\"0\","
                      "\"2022-05-06T07:08:09Z\",\"2021-01-02T03:04:05+02:00\"\n"
                      "\"\",\"Loose\",\"\",\"\",\"\",\"\",\"\",\"0\",\"yesterday\",\"\"\n"
                      "\"\",\"Loose 2\",\"x\",\"\",\"\",\"\",\"\",\"0\",\"\",\"\"\n";
    auto r = runImporter({"keepassx", dir.writeFile("kx.csv", csv)});
    ASSERT_EQ(r.status, 0);
    auto doc = documentOf(r);
    ASSERT_EQ(doc["items"].size(), 3u);
    EXPECT_EQ(withoutFolders(doc["items"][0]), json::parse(R"({
        "template_type":"login.default","category":"login","title":"Forum","note":"note\nmore",
        "createdAt":1609549445,"updated_at":1651820889,
        "fields":[{"value":"bob","type":"username","uid":"10"},{"value":"pw","type":"password","uid":"11"},
                  {"value":"https://forum.example","type":"url","uid":"13"},
                  {"value":"otpauth://x","type":"totp","uid":"102"}]})"));
    const auto& loose = doc["items"][1];
    EXPECT_EQ(loose["fields"], json::array());
    EXPECT_FALSE(loose.contains("createdAt"));
    EXPECT_EQ(loose["updated_at"], -62135596800LL); // not a date-time

    ASSERT_EQ(doc["folders"].size(), 3u); // Root, Internet and the one with the empty name
    EXPECT_EQ(folderNamed(doc, "Internet")["parent_uuid"], folderNamed(doc, "Root")["uuid"]);
    EXPECT_EQ(folderTitlesOf(doc, doc["items"][0]), std::vector<std::string>{"Internet"});
    EXPECT_EQ(folderTitlesOf(doc, doc["items"][1]), std::vector<std::string>{""});
    EXPECT_EQ(doc["items"][1]["folders"], doc["items"][2]["folders"]);
    EXPECT_EQ(doc["importLogs"]["itemMetaList"][2]["title"], "Loose 2");
}

} // namespace
