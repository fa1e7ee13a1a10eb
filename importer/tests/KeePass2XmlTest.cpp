#include <gtest/gtest.h>

#include "keepass/KeePassXmlReader.h"
#include "support/ExpectedDocuments.h"
#include "support/ImporterProcess.h"

#include <zlib.h>

#include <fstream>
#include <sstream>

using namespace Ovelin::test;
using nlohmann::json;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

const json* fieldWith(const json& item, const std::string& key, const std::string& value) {
    for (const auto& f : item["fields"]) {
        if (f.contains(key) && f[key] == value) {
            return &f;
        }
    }
    return nullptr;
}

TEST(KeePass2XmlTest, ConvertsEntriesWithGroupsTagsAttachmentsAndHistory) {
    auto r = runImporter({"keepass", fixturePath("keepass/database.xml")});
    ASSERT_EQ(r.status, 0);
    json doc = documentOf(r);
    EXPECT_EQ(doc["error"], false);
    ASSERT_EQ(doc["items"].size(), 3u);

    const json& mail = doc["items"][0];
    EXPECT_EQ(mail["title"], "Mail account");
    EXPECT_EQ(mail["note"], "line one\nline two");
    EXPECT_EQ(mail["createdAt"], 1577934245);
    EXPECT_EQ(mail["updated_at"], 1622534400);
    EXPECT_FALSE(mail.contains("trashed"));
    EXPECT_EQ(mail["fields"], json::parse(R"([
        {"value":"alice","type":"username","uid":"10","sensitive":false,
         "history":[{"value":"alice","updated_at":1588636800}]},
        {"value":"s3cret & more","type":"password","uid":"11","sensitive":true,
         "history":[{"value":"old-one","updated_at":1588636800},{"value":"old-two","updated_at":1596844800}]},
        {"value":"alice@example.com","type":"email","uid":"12","sensitive":false},
        {"value":"https://mail.example.com","type":"url","uid":"13","sensitive":false},
        {"value":"abc-123","type":"text","label":"recovery code","sensitive":false},
        {"value":"otpauth://totp?algorithm=SHA256&digits=8&period=60&secret=JBSWY3DP+EHPK3PXP",
         "type":"totp","uid":"102","sensitive":true}])"));

    // Compressed and plain pool entries and an inline value are read; a pool
    // entry that claims compression but is no gzip stream is left out.
    ASSERT_EQ(mail["attachments"].size(), 3u);
    EXPECT_EQ(mail["attachments"][0], json::parse(R"({"name":"hello.txt","format":"base64","compressed":false,
        "data":"aGVsbG8gYXR0YWNobWVudAo=","kind":"text/plain"})"));
    EXPECT_EQ(mail["attachments"][1]["name"], "plain.pdf");
    EXPECT_EQ(mail["attachments"][1]["data"], "JVBERi0xLjQKJSBwbGFpbiBwb29sIGVudHJ5Cg==");
    EXPECT_EQ(mail["attachments"][1]["kind"], "application/pdf");
    EXPECT_EQ(mail["attachments"][2]["name"], "inline.txt");
    EXPECT_EQ(mail["attachments"][2]["data"], "aW5saW5lIG5vdGUgdGV4dAo=");

    const json& untitled = doc["items"][1];
    EXPECT_EQ(untitled["title"], "No title");
    // A base64 time is no RFC 3339 text: both times are left out.
    EXPECT_FALSE(untitled.contains("createdAt"));
    EXPECT_FALSE(untitled.contains("updated_at"));
    ASSERT_NE(fieldWith(untitled, "label", "Field 1"), nullptr);
    EXPECT_EQ((*fieldWith(untitled, "label", "Field 1"))["value"], "unnamed value");
    EXPECT_EQ(folderTitlesOf(doc, untitled), (std::vector<std::string>{"Banking", ""}));

    const json& old = doc["items"][2];
    EXPECT_EQ(old["trashed"], 1);
    EXPECT_EQ(old["createdAt"], 1551675967);

    // The entry without Tags fails on its own; history entries are not items.
    EXPECT_EQ(doc["importLogs"], json::parse(R"({"failedItemCount":1,"itemMetaList":[
        {"success":true,"title":"Mail account","itemNumber":1},
        {"success":true,"title":"No title","itemNumber":2},
        {"success":false,"title":"Tagless","itemNumber":3,"fields":"UserName"},
        {"success":true,"title":"Old forum","itemNumber":4}]})"));

    // Groups with full paths, then one record per tag occurrence.
    std::vector<std::string> paths;
    for (const auto& f : doc["folders"]) {
        paths.push_back(f["folder_path"]);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"Household", "Household/Banking", "Household/Banking/Cards",
                                               "Household/Recycle Bin", "work", "mail", "", "work"}));
    EXPECT_EQ(doc["folders"][0]["parent_uuid"], "");
    EXPECT_EQ(doc["folders"][2]["parent_uuid"], doc["folders"][1]["uuid"]);
    EXPECT_EQ(doc["folders"][4]["uuid"], doc["folders"][7]["uuid"]);
    auto uuid = [&](int i) { return doc["folders"][i]["uuid"]; };
    EXPECT_EQ(mail["folders"], json::array({uuid(0), uuid(4), uuid(5)}));
    EXPECT_EQ(old["folders"], json::array({uuid(3), uuid(4)}));
}

TEST(KeePass2XmlTest, FilesThatAreNoKeePassExportFailTheRun) {
    TempDir dir;
    const std::string database = readFile(fixturePath("keepass/database.xml"));
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"not XML", "Title,User\nx,y\n"},
        {"truncated", database.substr(0, database.size() / 2)},
        {"no Meta", "<KeePassFile><Root><Group><Name>G</Name></Group></Root></KeePassFile>"},
        {"entity expansion",
         "<!DOCTYPE k [<!ENTITY a \"aaaaaaaaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
         "<KeePassFile><Meta/><Root>&b;</Root></KeePassFile>"},
    };
    for (const auto& c : cases) {
        auto r = runImporter({"keepass", dir.writeFile("in.xml", c.bytes)});
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.out, R"({"details":"Invalid file format","error":true,"folders":[],"items":[],)"
                         R"("message":"Invalid file format"})"
                         "\n\n")
            << c.what;
    }
    auto missing = runImporter({"keepass", (dir.path() / "absent.xml").string()});
    EXPECT_EQ(missing.status, 0);
    EXPECT_EQ(documentOf(missing)["error"], true);
}

TEST(KeePass2XmlTest, Utf16ExportReadsLikeUtf8) {
    TempDir dir;
    std::string xml = readFile(fixturePath("keepass/database.xml"));
    std::string path = dir.writeFile("utf16.xml", utf16WithBom(xml));
    json doc = documentOf(runImporter({"keepass", path}));
    ASSERT_EQ(doc["items"].size(), 3u);
    EXPECT_EQ(doc["items"][0]["fields"][1]["value"], "s3cret & more");
}

std::string gzip(const std::string& bytes) {
    z_stream s{};
    deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&s, bytes.size()) + 32, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    s.avail_in = static_cast<uInt>(bytes.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

TEST(KeePass2XmlTest, GzipStreamsFullBrokenAndForeign) {
    using Ovelin::KeePassXmlReader;
    std::string text;
    for (int i = 0; i < 20000; ++i) {
        text += std::to_string(i * 7919 % 10007) + ",";
    }
    std::string packed = gzip(text);
    EXPECT_EQ(KeePassXmlReader::gunzip(packed), text);
    // A stream cut short gives what it produced before the break.
    std::string head = KeePassXmlReader::gunzip(packed.substr(0, packed.size() / 2));
    EXPECT_FALSE(head.empty());
    EXPECT_LT(head.size(), text.size());
    EXPECT_EQ(text.compare(0, head.size(), head), 0);
    for (const std::string& foreign : {std::string(), std::string("not gzip at all"), packed.substr(0, 5)}) {
        EXPECT_THROW(KeePassXmlReader::gunzip(foreign), std::exception) << foreign;
    }
}

} // namespace
