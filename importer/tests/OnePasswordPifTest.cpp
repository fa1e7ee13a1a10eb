#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>

#include <gtest/gtest.h>

#include "support/ExpectedDocuments.h"
#include "support/ImporterProcess.h"

namespace Ovelin::test {
namespace {

using nlohmann::json;

const std::string kFixtures = std::string(IMPORTER_FIXTURES) + "/onepasswordpif/";
const std::string kExport = kFixtures + "export.1pif/data.1pif";
const std::string kMarker = "***5642bee8-a5ff-11dc-8314-0800200c9a66***";

// Tag folders get random uuids: those are replaced by their titles (after a check of their form);
// the uuids of the export's own folders are kept.
json withTagTitles(json doc) {
    static const std::regex v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::map<std::string, std::string> titles;
    for (const auto& f : doc["folders"])
        if (std::regex_match(f["uuid"].get<std::string>(), v4))
            titles[f["uuid"]] = f["title"];
    auto rename = [&](json& id) {
        if (titles.count(id))
            id = titles.at(id);
    };
    for (auto& f : doc["folders"]) {
        rename(f["uuid"]);
        rename(f["parent_uuid"]);
    }
    for (auto& item : doc["items"])
        for (auto& id : item["folders"])
            rename(id);
    return doc;
}

// Folder records (nested, and one under a folder the export lacks), tags, marker lines, a byte
// order mark and CR LF line ends, web forms, sections, password history, attachments in
// sub-folders, a trashed item and one that fails alone.
TEST(OnePasswordPifTest, ExportWithFoldersTagsAndMarkerLines) {
    auto r = runImporter({"1password-pif", kExport});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);
    json doc = documentOf(r);
    EXPECT_EQ(withTagTitles(doc), readJsonFile(kFixtures + "export.expected.json"));
    std::size_t tagFolders = 0;
    for (const auto& f : doc["folders"])
        tagFolders += f["uuid"].get<std::string>().size() == 36;
    EXPECT_EQ(tagFolders, 2u) << "one folder per distinct tag";
}

TEST(OnePasswordPifTest, DatesDoNotDependOnTheLocalZone) {
    auto r = runImporterInZone("XST8", {"1password-pif", kExport}); // eight hours west of Greenwich
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(R"({"label":"","sensitive":0,"uid":"134","value":"1/1/1990"})"), std::string::npos);
}

TEST(OnePasswordPifTest, FileOfMarkerLinesOnlyGivesAnEmptyDocument) {
    TempDir dir;
    auto r = runImporter({"1password-pif", dir.writeFile("data.1pif", kMarker + "\n*** another\n")});
    EXPECT_EQ(r.out, kEmptyImportOutput);
}

TEST(OnePasswordPifTest, UnreadableExportsFailTheRun) {
    const std::string note =
        R"({"uuid":"A1","typeName":"securenotes.SecureNote","title":"n","secureContents":{}})";
    struct Case {
        const char* name;
        std::string content;
        bool invalidFormat; // the run's own text for a line that is no record
    };
    const Case cases[] = {
        {"shorter than three bytes", "{}", false},
        {"blank line between records", note + "\n\n" + note + "\n", true},
        {"record that is a list", note + "\n" + kMarker + "\n[1,2]\n", true},
        {"record that is cut short", "{\"uuid\":\"A1\",\n", true},
        {"record without a type", R"({"uuid":"A1","title":"n","secureContents":{}})", false},
        {"folder without a title", R"({"uuid":"F1","typeName":"system.folder.Regular"})", false},
        {"tag that is no text", R"({"uuid":"A1","typeName":"x","openContents":{"tags":[7]}})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto r = runImporter({"1password-pif", dir.writeFile("data.1pif", c.content)});
        json doc = failureDocumentOf(r);
        EXPECT_EQ(doc["items"], json::array());
        EXPECT_EQ(doc["folders"], json::array());
        if (c.invalidFormat) {
            EXPECT_EQ(doc["message"], "Invalid file format");
            EXPECT_EQ(doc["details"], "Invalid file format");
        }
    }
    TempDir dir;
    auto missing = runImporter({"1password-pif", (dir.path() / "none.1pif").string()});
    EXPECT_EQ(documentOf(missing)["error"], true);
}

// A record's uuid names its own folder inside "attachments" and can lead nowhere else.
TEST(OnePasswordPifTest, AttachmentsStayInsideTheRecordsFolder) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "attachments" / "A1");
    dir.writeFile("attachments/loose.txt", "not any record's file\n");
    dir.writeFile("attachments/A1/mine.txt", "mine\n");
    dir.writeFile("secret.txt", "outside the attachments\n");
    std::string lines;
    for (const char* uuid : {"A1", "", ".", "..", "../A1", "A1/.."})
        lines += json{{"uuid", uuid},
                      {"typeName", "securenotes.SecureNote"},
                      {"title", uuid},
                      {"secureContents", json::object()}}
                     .dump() +
                 "\n";
    auto r = runImporter({"1password-pif", dir.writeFile("data.1pif", lines)});
    ASSERT_EQ(r.status, 0) << r.out;
    json items = documentOf(r)["items"];
    ASSERT_EQ(items.size(), 6u);
    ASSERT_EQ(items[0]["attachments"].size(), 1u);
    EXPECT_EQ(items[0]["attachments"][0]["name"], "mine.txt");
    for (std::size_t i = 1; i < items.size(); ++i)
        EXPECT_EQ(items[i]["attachments"], json::array()) << items[i]["title"];
}

} // namespace
} // namespace Ovelin::test
