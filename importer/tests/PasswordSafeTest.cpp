#include <gtest/gtest.h>

#include "support/ExpectedDocuments.h"
#include "support/ImporterProcess.h"

#include <cstdlib>
#include <ctime>

using namespace Ovelin::test;
using nlohmann::json;

namespace {

// Runs the importer with the local zone set to Berlin (one hour east of UTC in
// winter, two in summer).
ProcessResult runInBerlin(const std::vector<std::string>& args) {
    return runImporterInZone("Europe/Berlin", args);
}

TEST(PasswordSafeTest, ConvertsEntriesHistoryFoldersAndLocalTimes) {
    std::int64_t before = std::time(nullptr);
    auto r = runInBerlin({"passwordsafe", fixturePath("passwordsafe/safe.xml")});
    std::int64_t after = std::time(nullptr);
    ASSERT_EQ(r.status, 0);
    json doc = documentOf(r);
    ASSERT_EQ(doc["items"].size(), 3u);

    // Winter and summer times each take the offset in force at their date.
    EXPECT_EQ(withoutFolders(doc["items"][0]), json::parse(R"({
        "template_type":"login.default","category":"login","title":"Webmail",
        "note":"Main account\nsecond line","createdAt":1577869200,"updated_at":1593590400,
        "fields":[
          {"value":"alice","uid":"10"},
          {"value":"s3cret","uid":"11","history":[{"value":"first-pw","updated_at":1575185400},
                                                  {"value":"second-pw"}]},
          {"value":"https://mail.example.com","uid":"13"},
          {"value":"alice@example.com","uid":"12"},
          {"value":"JBSWY3DPEHPK3PXP","uid":"102"}]})"));
    EXPECT_EQ(folderTitlesOf(doc, doc["items"][0]), std::vector<std::string>{"Example"});

    // A one-digit month is not a time: creation falls back to the run's time.
    const json& bob = doc["items"][1];
    EXPECT_EQ(bob["title"], "");
    EXPECT_GE(bob["createdAt"].get<std::int64_t>(), before);
    EXPECT_LE(bob["createdAt"].get<std::int64_t>(), after);
    EXPECT_FALSE(bob.contains("updated_at"));
    EXPECT_EQ(bob["fields"], json::parse(R"([{"value":"bob","uid":"10"}])"));
    EXPECT_EQ(bob["folders"], doc["items"][0]["folders"]); // "Example" is one folder

    const json& bare = doc["items"][2];
    EXPECT_EQ(bare["title"], "Default Title");
    EXPECT_EQ(bare["fields"], json::array());
    EXPECT_FALSE(bare.contains("note"));
    EXPECT_FALSE(bare.contains("folders"));

    EXPECT_EQ(doc["importLogs"]["itemMetaList"], json::parse(R"([
        {"success":true,"title":"Webmail","itemNumber":1},{"success":true,"title":"","itemNumber":2},
        {"success":true,"title":"Default Title","itemNumber":3}])"));

    EXPECT_EQ(titlesOfFolders(doc), (std::vector<std::string>{"Home", "Mail", "Example", "Work"}));
    EXPECT_EQ(folderNamed(doc, "Mail")["parent_uuid"], folderNamed(doc, "Home")["uuid"]);
    EXPECT_EQ(folderNamed(doc, "Example")["parent_uuid"], folderNamed(doc, "Mail")["uuid"]);
    EXPECT_EQ(folderNamed(doc, "Work")["parent_uuid"], "");
}

TEST(PasswordSafeTest, EmptyAndBrokenFiles) {
    TempDir dir;
    json empty = documentOf(runImporter({"passwordsafe", dir.writeFile("e.xml", "<passwordsafe/>")}));
    EXPECT_EQ(empty, json::parse(R"({"error":false,"folders":[],"items":[],
        "importLogs":{"failedItemCount":0,"itemMetaList":null}})"));

    json dotted = documentOf(runImporter(
        {"passwordsafe",
         dir.writeFile("d.xml", "<passwordsafe><entry><group>A.</group></entry></passwordsafe>")}));
    EXPECT_EQ(folderTitlesOf(dotted, dotted["items"][0]), std::vector<std::string>{""});
    EXPECT_EQ(folderNamed(dotted, "")["parent_uuid"], folderNamed(dotted, "A")["uuid"]);

    for (const char* bad : {"<passwordsafe><entry></passwordsafe>", "  "}) {
        auto r = runImporter({"passwordsafe", dir.writeFile("bad.xml", bad)});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, R"({"details":"Invalid file format","error":true,"folders":[],"items":[],)"
                         R"("message":"Invalid file format"})"
                         "\n\n");
    }
}

} // namespace
