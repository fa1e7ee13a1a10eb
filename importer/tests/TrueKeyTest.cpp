#include <gtest/gtest.h>

#include "support/ExpectedDocuments.h"
#include "support/ImporterProcess.h"

using namespace Ovelin::test;
using nlohmann::json;

namespace {

const std::string kFixtures = std::string(IMPORTER_FIXTURES) + "/truekey/";

// One export with every kind, short and long records, and rows that fail.
TEST(TrueKeyTest, ExportWithEveryKind) {
    auto r = runImporter({"truekey", kFixtures + "export.csv"});
    ASSERT_EQ(r.status, 0);
    auto doc = documentOf(r);
    EXPECT_EQ(doc["items"], readJsonFile(kFixtures + "export.expected.json"));
    EXPECT_EQ(doc["folders"], json::array());

    const auto& meta = doc["importLogs"]["itemMetaList"];
    ASSERT_EQ(meta.size(), 16u);
    EXPECT_EQ(doc["importLogs"]["failedItemCount"], 3);
    EXPECT_EQ(meta[12],
              json::parse(R"({"fields":"","itemNumber":13,"success":false,"title":""})")); // unknown kind
    EXPECT_EQ(meta[13],
              json::parse(R"({"fields":"gender","itemNumber":14,"success":false,"title":"Bad gender"})"));
    EXPECT_EQ(meta[14], json::parse(R"({"itemNumber":15,"success":true})"));              // short record
    EXPECT_EQ(meta[15], json::parse(R"({"fields":"","itemNumber":16,"success":false})")); // long record
}

TEST(TrueKeyTest, TypeIsACardBrandOnlyForCards) {
    TempDir dir;
    struct Case {
        std::string kind, type, value;
    } cases[] = {
        {"cc", "0", "Visa"},    {"cc", "2", "American Express"},
        {"cc", "3", "Other"},   {"cc", "x", "Visa"},
        {"cc", "7", "7"},       {"cc", "-1", "-1"},
        {"passport", "1", "1"}, {"passport", "P", "P"},
        {"cc", "", ""},
    };
    for (const auto& c : cases) {
        auto doc = documentOf(runImporter(
            {"truekey", dir.writeFile("t.csv", "kind,title,type\n" + c.kind + ",T," + c.type + "\n")}));
        ASSERT_EQ(doc["items"].size(), 1u) << c.kind << " " << c.type;
        EXPECT_EQ(doc["items"][0]["fields"],
                  json::array({{{"uid", c.kind == "cc" ? "17" : "1"}, {"value", c.value}}}))
            << c.kind << " " << c.type;
    }
}

TEST(TrueKeyTest, RowsAndColumns) {
    TempDir dir;
    // Only "true" marks a favourite.
    for (const auto& [cell, favorite] :
         std::vector<std::pair<std::string, int>>{{"true", 1}, {"True", 0}, {"TRUE", 0}, {"1", 0}}) {
        auto doc = documentOf(
            runImporter({"truekey", dir.writeFile("f.csv", "kind,name,favorite\nlogin,A," + cell + "\n")}));
        EXPECT_EQ(doc["items"][0]["favorite"], favorite) << cell;
    }
    // A repeated column is renamed; the second url is a custom field.
    auto urls = documentOf(runImporter(
        {"truekey",
         dir.writeFile("u.csv", "kind,name,url,url\nlogin,A,https://a.example,https://b.example\n")}));
    EXPECT_EQ(urls["items"][0]["fields"], json::parse(R"J([{"uid":"13","value":"https://a.example"},
        {"label":"Url(1)","sensitive":false,"type":"url","value":"https://b.example"}])J"));

    auto header = documentOf(runImporter({"truekey", dir.writeFile("h.csv", "kind,name\n")}));
    EXPECT_EQ(header["items"], json::array());
    EXPECT_EQ(header["importLogs"]["failedItemCount"], 0);
    for (const auto& path : {dir.writeFile("e.csv", ""), (dir.path() / "none.csv").string()}) {
        auto r = runImporter({"truekey", path});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(documentOf(r)["error"], true) << path;
    }
}

} // namespace
