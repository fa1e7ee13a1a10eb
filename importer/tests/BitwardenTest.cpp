#include <gtest/gtest.h>

#include "support/ExpectedDocuments.h"
#include "support/ImporterProcess.h"

using namespace Ovelin::test;
using nlohmann::json;

namespace {

const std::string kExport = "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_"
                            "password,login_totp,login_uri\r\n"
                            "Work,1,login,Mail,\"Line one\r\nLine two\",\"Security Question: pet?\nPIN: "
                            "1234\n: null\n: first\n: second\n"
                            "no "
                            "separator\",0,\"https://mail.example.com,https://"
                            "alt.example.com\",alice,s3cret,JBSWY3DP,https://x.example\r\n"
                            "Work/Mail,true,note,Server note,,,0,,,,,\r\n"
                            "Home/Garden,0,login,Shed,,,0,,,,,\r\n"
                            ",0,login,<Nofolder> & co,,,0,,bob,,,\r\n";

TEST(BitwardenTest, ImportsLoginsNotesCustomFieldsAndFolders) {
    TempDir dir;
    auto r = runImporter({"bitwarden", dir.writeFile("bitwarden_export.csv", kExport)});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("\"title\":\"\\u003cNofolder\\u003e \\u0026 co\""), std::string::npos);
    auto doc = documentOf(r);
    EXPECT_EQ(doc["error"], false);
    ASSERT_EQ(doc["items"].size(), 4u);

    EXPECT_EQ(withoutFolders(doc["items"][0]), json::parse(R"({
        "template_type":"login.default","category":"login","title":"Mail","note":"Line one\nLine two","favorite":1,
        "fields":[
          {"value":"JBSWY3DP","type":"totp","uid":"102","sensitive":false},
          {"value":"s3cret","type":"password","uid":"11","sensitive":true},
          {"value":"alice","type":"username","uid":"10","sensitive":false},
          {"value":"pet?","type":"url","uid":"15","sensitive":false},
          {"value":"1234","type":"ccPin","label":"Pin","sensitive":true},
          {"value":"first","type":"text","label":"Field 1","sensitive":false},
          {"value":"second","type":"text","label":"Field 2","sensitive":false},
          {"value":"https://mail.example.com","type":"url","uid":"13"},
          {"value":"https://alt.example.com","type":"url","label":"Website"}]})"));

    const auto& note = doc["items"][1];
    EXPECT_EQ(note["template_type"], "note.default");
    EXPECT_EQ(note["category"], "note");
    EXPECT_EQ(note["favorite"], 0); // only "1" is a favourite
    EXPECT_EQ(note["fields"], json::array());

    // "Work/Mail" nests because a row's folder is exactly "Work"; "Home/Garden" has no such row.
    ASSERT_EQ(doc["folders"].size(), 3u);
    EXPECT_EQ(folderNamed(doc, "Work")["parent_uuid"], "");
    EXPECT_EQ(folderNamed(doc, "Mail")["parent_uuid"], folderNamed(doc, "Work")["uuid"]);
    EXPECT_EQ(folderNamed(doc, "Home/Garden")["parent_uuid"], "");
    EXPECT_EQ(folderTitlesOf(doc, doc["items"][0]), std::vector<std::string>{"Work"});
    EXPECT_EQ(folderTitlesOf(doc, doc["items"][1]), std::vector<std::string>{"Mail"});
    EXPECT_EQ(folderTitlesOf(doc, doc["items"][2]), std::vector<std::string>{"Home/Garden"});
    EXPECT_EQ(doc["items"][3]["folders"], json::array());

    EXPECT_EQ(doc["importLogs"]["failedItemCount"], 0);
    EXPECT_EQ(doc["importLogs"]["itemMetaList"][3],
              json::parse(R"({"success":true,"title":"<Nofolder> & co","itemNumber":4})"));
}

TEST(BitwardenTest, Utf16ExportGivesTheSameItems) {
    TempDir dir;
    auto a = documentOf(runImporter({"bitwarden", dir.writeFile("a.csv", kExport)}));
    auto b = documentOf(runImporter({"bitwarden", dir.writeFile("b.csv", utf16WithBom(kExport))}));
    ASSERT_EQ(a["items"].size(), b["items"].size());
    for (std::size_t i = 0; i < a["items"].size(); ++i)
        EXPECT_EQ(withoutFolders(a["items"][i]), withoutFolders(b["items"][i]));
}

TEST(BitwardenTest, WholeImportFailures) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string content;
        std::string message;
    };
    const Case cases[] = {
        {"empty", "", "EOF"},
        {"blank lines only", "\n\n", "index out of range [0] with length 0"},
        {"short record", "name,notes\nA,B\nC\n", "record on line 3: wrong number of fields"},
        {"bare quote", "name,notes\nA,B\"x\n",
         "parse error on line 2, column 4: bare \" in non-quoted field"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = runImporter({"bitwarden", dir.writeFile(std::string(c.name) + ".csv", c.content)});
        auto doc = failureDocumentOf(r);
        EXPECT_EQ(doc["message"], c.message) << c.name;
        EXPECT_EQ(doc["items"], json::array()) << c.name;
        EXPECT_FALSE(doc.contains("importLogs")) << c.name;
    }
    auto bad = documentOf(runImporter({"bitwarden", dir.writeFile("q.csv", "name,notes\nA,B\"x\n")}));
    EXPECT_EQ(bad["details"], json::parse(R"({"StartLine":2,"Line":2,"Column":4,"Err":{}})"));
}

TEST(BitwardenTest, HeaderOnlyFileHasNoLogEntries) {
    TempDir dir;
    auto r = runImporter({"bitwarden", dir.writeFile("h.csv", "folder,favorite,type,name,notes\n")});
    EXPECT_EQ(r.out,
              "{\"error\":false,\"folders\":[],\"importLogs\":{\"failedItemCount\":0,\"itemMetaList\":null},"
              "\"items\":[]}\n");
}

} // namespace
