#include <gtest/gtest.h>

#include "support/ExpectedDocuments.h"
#include "support/ImporterProcess.h"

using namespace Ovelin::test;
using nlohmann::json;

namespace {

TEST(SafeInCloudTest, ConvertsCardsLabelsHistoriesAndFiles) {
    auto r = runImporter({"safeincloud", fixturePath("safeincloud/export.xml")});
    ASSERT_EQ(r.status, 0);
    json doc = documentOf(r);
    EXPECT_EQ(doc["error"], false);
    ASSERT_EQ(doc["items"].size(), 4u);

    const json& mail = doc["items"][0];
    EXPECT_EQ(withoutFolders(mail), json::parse(R"({
        "template_type":"login.default","category":"login","title":"Mail","note":"Remember the PIN",
        "createdAt":1577934245,"updated_at":1622534400,"favorite":true,"archived":false,"trashed":false,
        "fields":[
          {"value":"alice","type":"username","uid":"10","sensitive":false,"history":[]},
          {"value":"s3cret","type":"password","uid":"11","sensitive":true,
           "history":[{"value":"old-one","updated_at":1588636800}]},
          {"value":"https://mail.example.com","type":"url","uid":"13","sensitive":false,"history":[]},
          {"value":"otpauth://totp/Mail?secret=JBSWY3DP","type":"totp","uid":"102","sensitive":false,"history":[]},
          {"value":"second-login","type":"username","label":"Login","sensitive":false,"history":[]},
          {"value":"abc-123","type":"text","label":"Recovery Key","sensitive":true,"history":[]}],
        "attachments":[
          {"name":"image.jpg","format":"base64","compressed":false,"kind":"image/png",
           "data":"iVBORw0KGgoAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\nAAAAAAAAAAAAAAAAAAAAAAAA"},
          {"name":"terms.pdf","format":"base64","compressed":false,"kind":"application/pdf",
           "data":"JVBERi0xLjQKJSBwbGFpbiBwb29sIGVudHJ5Cg=="}]})"));
    ASSERT_EQ(mail["folders"].size(), 2u);
    EXPECT_EQ(mail["folders"][0], folderNamed(doc, "Business")["uuid"]);
    EXPECT_EQ(mail["folders"][1], ""); // a label id that names no label

    const json& bank = doc["items"][1];
    EXPECT_EQ(bank["template_type"], "finance.bankaccount");
    EXPECT_EQ(bank["category"], "finance");
    EXPECT_EQ(bank["fields"][0]["type"], "ccBankname");
    EXPECT_EQ(bank["fields"][1]["type"], "ccName");
    EXPECT_EQ(bank["fields"][1]["uid"], "0");
    EXPECT_FALSE(bank.contains("favorite")); // "yes" is no truth text
    EXPECT_EQ(bank["createdAt"], 0);
    EXPECT_EQ(bank["archived"], true);
    EXPECT_EQ(bank["trashed"], false);
    EXPECT_EQ(folderTitlesOf(doc, bank), std::vector<std::string>{"Private"});

    const json& visa = doc["items"][2];
    EXPECT_EQ(visa["template_type"], "creditcard.default");
    std::vector<std::string> types, uids;
    for (const auto& f : visa["fields"]) {
        types.push_back(f["type"]);
        uids.push_back(f["uid"]);
    }
    EXPECT_EQ(types, (std::vector<std::string>{"ccNumber", "ccName", "ccExpiry", "ccCvc", "ccPin"}));
    EXPECT_EQ(uids, (std::vector<std::string>{"1", "0", "4", "2", "3"}));
    EXPECT_EQ(visa["fields"][3]["sensitive"], true);
    EXPECT_EQ(visa["trashed"], true);

    const json& list = doc["items"][3];
    EXPECT_EQ(list["template_type"], "note.default");
    EXPECT_EQ(list["note"], "milk\neggs");
    EXPECT_EQ(list["fields"], json::array());

    // Empty sample cards are skipped before numbering; a history value that is
    // no text fails its card alone.
    EXPECT_EQ(doc["importLogs"], json::parse(R"({"failedItemCount":1,"itemMetaList":[
        {"success":true,"title":"Mail","itemNumber":1},
        {"success":true,"title":"Bank","itemNumber":2},
        {"success":true,"title":"Visa","itemNumber":3},
        {"success":false,"title":"Bad history","itemNumber":4,"fields":"Password"},
        {"success":true,"title":"Shopping list","itemNumber":5}]})"));
    EXPECT_EQ(doc["folders"].size(), 2u);
    EXPECT_EQ(folderNamed(doc, "Private")["parent_uuid"], "");
}

TEST(SafeInCloudTest, TemplateDetectionAndEmptyExports) {
    TempDir dir;
    const struct {
        std::string fields;
        const char* templateId;
    } cases[] = {
        {"<field name=\"Login\">a</field><field name=\"Password\">b</field>", "password.default"},
        {"<field name=\"Number\">1</field><field name=\"Password\">b</field>", "misc.other"},
        {"<field name=\"Colour\">red</field>", "misc.other"},
        {"", "note.default"},
    };
    for (const auto& c : cases) {
        std::string xml = "<database><card title=\"C\" id=\"99\">" + c.fields + "</card></database>";
        json doc = documentOf(runImporter({"safeincloud", dir.writeFile("c.xml", xml)}));
        ASSERT_EQ(doc["items"].size(), 1u) << c.fields;
        EXPECT_EQ(doc["items"][0]["template_type"], c.templateId) << c.fields;
    }

    json empty = documentOf(runImporter(
        {"safeincloud", dir.writeFile("e.xml", "<database><label name=\"Only\" id=\"3\"/></database>")}));
    EXPECT_EQ(empty["items"], json::array());
    EXPECT_TRUE(empty["importLogs"]["itemMetaList"].is_null());
    EXPECT_EQ(empty["importLogs"]["failedItemCount"], 0);
    EXPECT_EQ(empty["folders"].size(), 1u);

    for (const char* bad : {"<database><card>", "", "<?xml version=\"1.0\"?>"}) {
        auto r = runImporter({"safeincloud", dir.writeFile("bad.xml", bad)});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(documentOf(r)["error"], true) << bad;
    }
}

} // namespace
