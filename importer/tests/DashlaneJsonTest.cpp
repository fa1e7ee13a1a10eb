#include <gtest/gtest.h>

#include "support/ExpectedDocuments.h"
#include "support/ImporterProcess.h"

namespace Ovelin::test {
namespace {

using nlohmann::json;

const std::string kFixtures = std::string(IMPORTER_FIXTURES) + "/dashlanejson/";

// Categories are units: a category converts whole or not at all (IDCARD is an object,
// FISCALSTATEMENT has a record that is no object, BANKSTATEMENT a note that is no text), and the
// other categories go on.
TEST(DashlaneJsonTest, ExportWithSeveralCategories) {
    auto r = runImporter({"dashlane-json", kFixtures + "export.json"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);
    EXPECT_EQ(documentOf(r), readJsonFile(kFixtures + "export.expected.json"));
}

TEST(DashlaneJsonTest, ExportWithoutCategoriesGivesAnEmptyDocument) {
    TempDir dir;
    auto r = runImporter({"dashlane-json", dir.writeFile("export.json", "{}")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kEmptyImportOutput);
}

TEST(DashlaneJsonTest, UnreadableExportsFailTheRun) {
    const std::pair<const char*, std::string> cases[] = {
        {"empty file", ""},
        {"list at the root", R"([{"AUTHENTIFIANT": []}])"},
        {"cut short", R"({"AUTHENTIFIANT": [{"title": "x"})"},
    };
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        TempDir dir;
        auto r = runImporter({"dashlane-json", dir.writeFile("export.json", content)});
        json doc = failureDocumentOf(r);
        EXPECT_EQ(doc["items"], json::array());
        EXPECT_EQ(doc["folders"], json::array());
    }
}

} // namespace
} // namespace Ovelin::test
