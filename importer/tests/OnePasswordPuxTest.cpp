#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>

#include <gtest/gtest.h>

#include "support/ImporterProcess.h"

namespace Ovelin::test {
namespace {

using nlohmann::json;

const std::string kFixtures = std::string(IMPORTER_FIXTURES) + "/onepasswordpux/";
const std::string kExport = kFixtures + "export/export.data";

json readJson(const std::string& path) {
    std::ifstream in(path);
    return json::parse(in);
}

// Folder uuids are random: every uuid is checked for its form and then replaced by the title of
// its folder, so that whole documents can be compared.
json withFolderTitles(json doc) {
    static const std::regex v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::map<std::string, std::string> titles;
    for (const auto& f : doc["folders"]) {
        EXPECT_TRUE(std::regex_match(f["uuid"].get<std::string>(), v4)) << f;
        titles[f["uuid"]] = f["title"];
    }
    for (auto& f : doc["folders"]) {
        f["uuid"] = f["title"];
        if (f["parent_uuid"] != "")
            f["parent_uuid"] = titles.at(f["parent_uuid"]);
    }
    for (auto& item : doc["items"])
        if (item.contains("folders"))
            for (auto& id : item["folders"])
                id = titles.at(id);
    return doc;
}

// Two accounts, three vaults; logins with password history, cards, identities with security
// questions, documents with files beside the export, an SSH key, and items that fail alone.
TEST(OnePasswordPuxTest, ExportWithAccountsVaultsSectionsAndFiles) {
    auto r = runImporter({"1password-pux", kExport});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);
    EXPECT_EQ(withFolderTitles(documentOf(r)), readJson(kFixtures + "export.expected.json"));
}

// The archive as the exporting program saves it reads like the unpacked export.
TEST(OnePasswordPuxTest, ArchiveReadsLikeTheUnpackedExport) {
    auto r = runImporter({"1password-pux", kFixtures + "export.1pux"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(withFolderTitles(documentOf(r)), readJson(kFixtures + "export.expected.json"));
}

TEST(OnePasswordPuxTest, BrokenArchivesFailTheRun) {
    std::ifstream in(kFixtures + "export.1pux", std::ios::binary);
    std::string zip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TempDir dir;
    for (const auto& path :
         {kFixtures + "without-data.1pux", dir.writeFile("cut.1pux", zip.substr(0, zip.size() / 2))}) {
        SCOPED_TRACE(path);
        auto r = runImporter({"1password-pux", path});
        EXPECT_EQ(r.status, 0);
        json doc = documentOf(r);
        EXPECT_EQ(doc["error"], true);
        EXPECT_EQ(doc["items"], json::array());
        EXPECT_EQ(r.out.substr(r.out.size() - 2), "\n\n");
    }
}

// Numbers copied from the export keep their shortest form: no fraction for whole numbers.
TEST(OnePasswordPuxTest, CopiedNumbersAreWrittenInShortestForm) {
    auto r = runImporter({"1password-pux", kExport});
    ASSERT_EQ(r.status, 0);
    for (const char* text :
         {R"("createdAt":1700000000,"favorite":1,)", R"("value":0.1})", R"("value":1e+21})"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
}

// A date-only value is a calendar day: the machine's zone must not move it to the day before.
TEST(OnePasswordPuxTest, DatesDoNotDependOnTheLocalZone) {
    auto inUtc = runImporter({"1password-pux", kExport});
    const char* saved = std::getenv("TZ");
    std::string before = saved ? saved : "";
    setenv("TZ", "XST8", 1); // eight hours west of Greenwich
    auto westward = runImporter({"1password-pux", kExport});
    if (saved)
        setenv("TZ", before.c_str(), 1);
    else
        unsetenv("TZ");
    ASSERT_EQ(westward.status, 0);
    EXPECT_EQ(withFolderTitles(documentOf(westward)), withFolderTitles(documentOf(inUtc)));
    EXPECT_NE(westward.out.find(R"({"uid":"134","value":"1/1/1990"})"), std::string::npos);
}

TEST(OnePasswordPuxTest, MissingFilesFolderGivesNoAttachments) {
    TempDir dir;
    std::ifstream in(kExport);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto r = runImporter({"1password-pux", dir.writeFile("export.data", data)});
    ASSERT_EQ(r.status, 0);
    json doc = documentOf(r);
    EXPECT_EQ(doc["error"], false);
    for (const auto& item : doc["items"])
        EXPECT_EQ(item["attachments"], json::array()) << item["title"];
}

TEST(OnePasswordPuxTest, EmptyAccountListGivesAnEmptyDocument) {
    TempDir dir;
    auto r = runImporter({"1password-pux", dir.writeFile("export.data", R"({"accounts": []})")});
    EXPECT_EQ(
        r.out,
        R"({"error":false,"folders":[],"importLogs":{"failedItemCount":0,"itemMetaList":null},"items":[]})"
        "\n");
}

// A failed run lists no items, not even those converted before the failure.
TEST(OnePasswordPuxTest, UnreadableExportsFailTheRunWithoutItems) {
    const std::string goodVault =
        R"({"items": [{"categoryUuid": "003", "details": {"notesPlain": "n"}, "overview": {"title": "t"}}]})";
    const std::pair<const char*, std::string> cases[] = {
        {"empty file", ""},
        {"list at the root", "[]"},
        {"no accounts", R"({"vaults": []})"},
        {"account without vaults", R"({"accounts": [{}]})"},
        {"vault whose items are an object", R"({"accounts": [{"vaults": [{"items": {}}]}]})"},
        {"null item after a good one",
         R"({"accounts": [{"vaults": [)" + goodVault + R"(, {"items": [null]}]}]})"},
        {"account that is no object after a good one",
         R"({"accounts": [{"vaults": [)" + goodVault + R"(]}, "second"]})"},
    };
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        TempDir dir;
        auto r = runImporter({"1password-pux", dir.writeFile("export.data", content)});
        EXPECT_EQ(r.status, 0);
        ASSERT_GE(r.out.size(), 2u);
        EXPECT_EQ(r.out.substr(r.out.size() - 2), "\n\n");
        json doc = documentOf(r);
        EXPECT_EQ(doc["error"], true);
        EXPECT_EQ(doc["items"], json::array());
        EXPECT_EQ(doc["folders"], json::array());
    }
}

} // namespace
} // namespace Ovelin::test
