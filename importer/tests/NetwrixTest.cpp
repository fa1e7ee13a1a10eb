#include <gtest/gtest.h>

#include "netwrix/NetwrixCsv.h"
#include "support/ImporterProcess.h"

using namespace Ovelin;
using namespace Ovelin::test;
using nlohmann::json;

namespace {

TEST(NetwrixCsvTest, SeparatorDetection) {
    const std::pair<const char*, char> cases[] = {
        {R"("a";"b";"c")", ';'}, {R"("a","b","c")", ','}, {"a;b;c", ','},
        {R"("a;b" x)", ','},     {R"("a,b";"c")", ','}, // tie
        {"\"a\";\"b\"\r", ';'},
    };
    for (const auto& [line, sep] : cases)
        EXPECT_EQ(NetwrixCsv::detectSeparator(line), sep) << line;
}

TEST(NetwrixCsvTest, TolerantParsing) {
    using Rows = std::vector<std::vector<std::string>>;
    const std::tuple<std::string, char, Rows> cases[] = {
        {"", ',', {}},
        {" \n\r\n\t\n", ',', {}},
        {";;\n ; ;\n", ';', {}},
        {",;\n", ';', {{",", ""}}},
        {"a,b,\nc\n", ',', {{"a", "b", ""}, {"c"}}},
        {"\"x \"\"q\"\" ,\ny\",z\r\nlast", ',', {{"x \"q\" ,\ny", "z"}, {"last"}}},
        {"ab\"c,d\"e,f\n", ',', {{"abc,de", "f"}}},
        {"  \" padded \"  ;b\n", ';', {{"padded", "b"}}},
        {"\xEF\xBB\xBF"
         "a\n\xEF\xBB\xBF"
         "b,\xC2\xA0 \xEF\xBB\xBF"
         "c\n",
         ',',
         {{"a"}, {"b", "c"}}},
        {"caf\xE9,x\n", ',', {{"caf\xEF\xBF\xBD", "x"}}},
        {"a,\"open\nrest,of\ntext", ',', {{"a", "open\nrest,of\ntext"}}},
        {"a\rb\n", ',', {{"a"}, {"b"}}},
    };
    for (const auto& [text, sep, rows] : cases)
        EXPECT_EQ(NetwrixCsv::parseCSVContent(text, sep), rows) << text;
}

TEST(NetwrixTest, LoginsLicencesTitlesAndTags) {
    TempDir dir;
    std::string logins =
        "\"Beschreibung\";\"Benutzername\";\"Passwort\";\"Internetadresse\";\"Passwort\";"
        "\"DataTags\";\"Organisationseinheit\";\"Notes\";\"G\xC3\xBCltig bis\";\"Multiline Password\"\n"
        "\"Mail\";\"alice\";\"pw\";\"https://m.example\";\"pw2\";\"Team, A\";\"Team, A\";\" note \";"
        "\"31/12/2025\";\"secret\"\n"
        "\"\";\"bob\";\"\";\"\";\"\";\"Team, A\";\"\";\"\";\"31.12.2025\";\"\"\n"
        "\"Solo\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\"\n";
    auto doc = documentOf(runImporter({"netwrix", dir.writeFile("Passwort-CSV-Export_2024.csv", logins)}));
    ASSERT_EQ(doc["items"].size(), 3u);
    EXPECT_EQ(withoutFolders(doc["items"][0]), json::parse(R"J({
        "template_type":"login.default","category":"login","title":"Mail","note":"note",
        "fields":[{"value":"Mail","type":"text","label":"Beschreibung"},
                  {"value":"alice","type":"username","uid":"10"},
                  {"value":"pw","type":"password","uid":"11"},
                  {"value":"https://m.example","type":"url","uid":"13"},
                  {"value":"pw2","type":"password","label":"Passwort(1)"},
                  {"value":"12/31/2025","type":"ccExpiry","label":"G\u00fcltig bis"},
                  {"value":"secret","type":"multiline","label":"Multiline Password","sensitive":true}]})J"));
    ASSERT_EQ(doc["folders"].size(), 1u);
    EXPECT_EQ(doc["folders"][0]["title"], "Team, A");
    EXPECT_EQ(doc["folders"][0]["parent_uuid"], "");
    EXPECT_EQ(doc["items"][0]["folders"].size(), 1u);
    EXPECT_EQ(doc["items"][0]["folders"], doc["items"][1]["folders"]);
    EXPECT_EQ(doc["items"][1]["title"],
              "No Title"); // fallbacks are the exact columns Title, Beschreibung, Username
    EXPECT_EQ(doc["items"][1]["fields"][1]["value"], "31.12.2025");
    EXPECT_TRUE(doc["items"][2]["folders"].is_null());
    EXPECT_EQ(doc["importLogs"]["itemMetaList"][1]["title"], "No Title");

    std::string licences =
        "Beschreibung,Lizenziert auf,Lizenzschl\xC3\xBCssel,Gekauft am,Preis,Benutzername\n"
        "Office,ACME,KEY-1,01/02/2023,99,admin\n";
    auto lic = documentOf(runImporter(
        {"netwrix", dir.writeFile("Passwort-CSV-Export_Softwarelizenzschl\xC3\xBCssel.csv", licences)}));
    EXPECT_EQ(lic["items"][0], json::parse(R"J({
        "template_type":"license.software","category":"license","title":"Office","note":"","folders":null,
        "fields":[{"value":"Office","type":"text","label":"Beschreibung"},
                  {"value":"ACME","type":"text","uid":"3"},{"value":"KEY-1","type":"text","uid":"1"},
                  {"value":"02/01/2023","type":"date","uid":"13"},{"value":"99","type":"numeric","uid":"12"},
                  {"value":"admin","type":"username","label":"Benutzername"}]})J"));

    auto untitled =
        documentOf(runImporter({"netwrix", dir.writeFile("export.csv", "Title,Username\nT,u\n")}));
    EXPECT_EQ(untitled["items"][0]["title"], "No Title");
}

TEST(NetwrixTest, FilesWithoutRows) {
    TempDir dir;
    const std::pair<std::string, std::string> cases[] = {
        {"", "No non-empty lines found"},
        {"\n \n\t\n", "No non-empty lines found"},
        {" ,, \n,\n", "No valid rows found"},
    };
    for (const auto& [content, message] : cases) {
        auto doc = documentOf(runImporter({"netwrix", dir.writeFile("n.csv", content)}));
        EXPECT_EQ(doc["message"], message);
        EXPECT_EQ(doc["details"], message);
    }
    auto headerOnly = documentOf(runImporter({"netwrix", dir.writeFile("h.csv", "Title,Username\n")}));
    EXPECT_EQ(headerOnly, json::parse(R"J({"error":false,"folders":[],"items":[],
        "importLogs":{"failedItemCount":0,"itemMetaList":null}})J"));
}

} // namespace
