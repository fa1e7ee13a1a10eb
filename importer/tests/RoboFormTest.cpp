#include <gtest/gtest.h>

#include "support/ExpectedDocuments.h"
#include "support/ImporterProcess.h"

using namespace Ovelin::test;
using nlohmann::json;

namespace {

std::string fixture(const std::string& name) {
    return fixturePath("roboform/" + name);
}

json run(const std::vector<std::string>& args) {
    auto r = runImporter(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, ""); // cards left out are left out silently
    return documentOf(r);
}

TEST(RoboFormTest, WindowsLoginsList) {
    json doc = run({"roboform", "-ty", "login", fixture("logins-win.html")});
    EXPECT_EQ(doc["error"], false);
    EXPECT_FALSE(doc.contains("importLogs"));
    ASSERT_EQ(doc["items"].size(), 3u);
    EXPECT_EQ(withoutFolders(doc["items"][0]),
              json::parse(R"({"category":"login","template_type":"login.default",
        "title":"Example","note":"Remember\nthis","fields":[
          {"uid":"10","value":"alice"},{"uid":"11","value":"s3cret"},
          {"label":"Username","type":"username","value":"second name"},
          {"label":"Recovery E-Mail","type":"email","value":"alice@backup.example"},
          {"type":"url","uid":"13","value":"https://mail.example.com"}]})"));
    EXPECT_EQ(folderTitlesOf(doc, doc["items"][0]), std::vector<std::string>{"Mail"});
    // No backslash: no folder; a subcaption without a dot is no address.
    EXPECT_EQ(doc["items"][1],
              json::parse(R"({"category":"login","template_type":"login.default","title":"Bank",
        "folders":[],"fields":[{"label":"PIN","type":"ccPin","value":"1234"}]})"));
    EXPECT_EQ(folderTitlesOf(doc, doc["items"][2]), std::vector<std::string>{"Chat"});

    ASSERT_EQ(doc["folders"].size(), 3u);
    EXPECT_EQ(folderNamed(doc, "Work")["parent_uuid"], "");
    EXPECT_EQ(folderNamed(doc, "Mail")["parent_uuid"], folderNamed(doc, "Work")["uuid"]);
    EXPECT_EQ(folderNamed(doc, "Chat")["parent_uuid"], folderNamed(doc, "Work")["uuid"]);

    // An English list read with the German language looks for "Notiz:".
    json german = run({"roboform", "-ln", "de", "-ty", "login", fixture("logins-win.html")});
    EXPECT_FALSE(german["items"][0].contains("note"));
}

TEST(RoboFormTest, WindowsIdentitiesAndSafenotes) {
    json doc = run({"roboform", "-ln", "de", "-ty", "identity", fixture("identities-win-de.html")});
    ASSERT_EQ(doc["error"], false);
    // The card whose post code has no no-break space is the only one lost.
    ASSERT_EQ(doc["items"].size(), 3u);
    EXPECT_EQ(withoutFolders(doc["items"][0]), json::parse(R"({"category":"identity",
        "template_type":"identity.default","title":"Person","note":"Lieblingsfarbe blau","fields":[
          {"uid":"130","value":"Alice Example"},{"uid":"149","value":"030 1234"},
          {"type":"text","uid":"6","value":"10115"},{"type":"text","uid":"4","value":"Berlin"}]})"));
    EXPECT_EQ(withoutFolders(doc["items"][1]), json::parse(R"({"category":"creditcard",
        "template_type":"creditcard.default","title":"Kreditkarte","fields":[
          {"uid":"1","value":"4111111111111111"},{"label":"Gültig Bis","type":"text","value":"12/29"}]})"));
    // A category that is no key of the table: no template, labelled fields.
    EXPECT_EQ(withoutFolders(doc["items"][2]), json::parse(R"({"title":"Auto",
        "fields":[{"label":"Kennzeichen","type":"text","value":"B-AE 123"}]})"));
    for (const auto& item : doc["items"]) {
        EXPECT_EQ(folderTitlesOf(doc, item), std::vector<std::string>{"Ich"});
    }
    EXPECT_EQ(folderNamed(doc, "Ich")["parent_uuid"], folderNamed(doc, "Privat")["uuid"]);

    json notes = run({"roboform", "-ty", "note", fixture("safenotes-win.html")});
    ASSERT_EQ(notes["items"].size(), 2u);
    EXPECT_EQ(withoutFolders(notes["items"][0]), json::parse(R"({"category":"note",
        "template_type":"note.default","title":"Wifi","note":"Door\ncode 1234"})"));
    EXPECT_EQ(folderTitlesOf(notes, notes["items"][0]), std::vector<std::string>{"Home"});
    EXPECT_EQ(notes["items"][1]["folders"], json::array());
    EXPECT_FALSE(notes["items"][1].contains("note"));
}

// Post code and city come apart at the no-break space character: in a UTF-8 page its two bytes (a
// city ending in "à", whose last byte is the same 0xA0, stays whole), in a page saved in a
// single-byte code page the lone byte.
TEST(RoboFormTest, PostCodesSplitAtTheNoBreakSpaceCharacter) {
    TempDir dir;
    const struct {
        const char* what;
        std::string value;
        std::string postCode;
        std::string city;
    } cases[] = {
        {"UTF-8 page",
         "00100\xC2\xA0"
         "Citt\xC3\xA0",
         "00100", "Citt\xC3\xA0"},
        {"single-byte page",
         "10115\xA0"
         "Berlin",
         "10115", "Berlin"},
    };
    for (const auto& c : cases) {
        std::string page = "<html><head><title>RoboForm Identities List</title></head><body>"
                           "<div class=\"caption\">Me</div><div><div class=\"floatdiv orph\"><table>"
                           "<tr><td class=\"idsubcaption\">Person</td></tr><tr width=\"100%\">"
                           "<td class=\"field\">PostCode</td><td class=\"field\">" +
                           c.value + "</td></tr></table></div></div></body></html>";
        json doc = run({"roboform", "-ty", "identity", dir.writeFile("p.html", page)});
        ASSERT_EQ(doc["items"].size(), 1u) << c.what;
        EXPECT_EQ(doc["items"][0]["fields"],
                  json::array({{{"type", "text"}, {"uid", "6"}, {"value", c.postCode}},
                               {{"type", "text"}, {"uid", "4"}, {"value", c.city}}}))
            << c.what;
    }
}

TEST(RoboFormTest, MacCardPages) {
    json logins = run({"roboform", "-ty", "login", fixture("logins-mac.html")});
    EXPECT_EQ(logins, json::parse(R"({"error":false,"folders":[],"items":[
        {"category":"login","template_type":"login.default","title":"Mail","note":"mac note","fields":[
          {"uid":"10","value":"alice"},{"uid":"11","value":"pw"},
          {"type":"url","uid":"13","value":"https://mail.example.com"}]},
        {"category":"login","template_type":"login.default","title":"Forum","note":"",
         "fields":[{"uid":"10","value":"bob"}]}]})"));

    json cards = run({"roboform", "-ty", "identity", fixture("identity-mac.html")});
    EXPECT_EQ(cards["items"], json::parse(R"([
        {"category":"creditcard","template_type":"creditcard.default","title":"Alice's card","note":"",
         "fields":[{"uid":"1","value":"4111111111111111"},{"uid":"4","value":"12/29"},{"uid":"2","value":"123"},
                   {"label":"Colour","type":"text","value":"blue"}]},
        {"category":"note","template_type":"note.default","title":"Shopping","note":"milk, eggs","fields":[]},
        {"title":"Hobby","note":"","fields":[{"label":"Hobby","type":"text","value":"chess"}]}])"));
}

TEST(RoboFormTest, RunFailures) {
    TempDir dir;
    auto noType = runImporter({"roboform", fixture("logins-win.html")});
    EXPECT_EQ(noType.status, 0);
    EXPECT_EQ(noType.out, R"({"details":"Use: -ty login/note/identity","error":true,"folders":[],"items":[],)"
                          R"("message":"Use: -ty login/note/identity"})"
                          "\n\n");

    for (const char* page : {"<html><body><table><tr><td>x</td></tr></table></body></html>",
                             "<html><head><title>\nRoboForm Logins List\n</title></head></html>"}) {
        json doc = run({"roboform", "-ty", "login", dir.writeFile("p.html", page)});
        EXPECT_EQ(doc["message"], "Invalid file format") << page;
    }

    // A Mac card without cells ends the run; the cards before it are kept.
    json partial = run({"roboform", "-ty", "login",
                        dir.writeFile("m.html", "<title></title><table><tr><td>First</td></tr></table>"
                                                "<table><caption>no cells</caption></table>")});
    EXPECT_EQ(partial["error"], true);
    ASSERT_EQ(partial["items"].size(), 1u);
    EXPECT_EQ(partial["items"][0]["title"], "First");

    // A Windows list hands over no items when a card fails, but its folders.
    json win = run(
        {"roboform", "-ty", "login",
         dir.writeFile("w.html", "<title>RoboForm Logins List</title><span class=\"caption\">A\\b</span>"
                                 "<div class=\"floatdiv orph\"><span class=\"caption\">A\\b</span></div>")});
    EXPECT_EQ(win["error"], true);
    EXPECT_EQ(win["items"], json::array());
    ASSERT_EQ(win["folders"].size(), 1u);
    EXPECT_EQ(win["folders"][0]["title"], "A");
}

} // namespace
