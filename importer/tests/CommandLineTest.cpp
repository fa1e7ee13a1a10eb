#include <gtest/gtest.h>

#include "framework/CommandLine.h"
#include "support/ImporterProcess.h"

using namespace Ovelin;
using Ovelin::test::runImporter;
using Ovelin::test::TempDir;

namespace {

const char* const kUnknown = "module name must be as same as importer class name in lower case\n";

TEST(CommandLineTest, ReadsOptionsAndPositionalArguments) {
    struct Case {
        std::vector<std::string> args;
        std::string key, path, language, cardType;
        bool missing;
    };
    const Case cases[] = {
        {{"-ty", "login", "keeper", "export.csv", "-ln", "fr"}, "keeper", "export.csv", "fr", "login", false},
        {{"keeper", "a.csv", "b.csv"}, "keeper", "b.csv", "", "", false},
        {{"", "keeper", "a.csv"}, "keeper", "a.csv", "", "", false},
        {{"-LN", "fr", "keeper", "x"}, "-LN", "x", "", "", false},
        {{"-ln", "-ty", "keeper"}, "keeper", "", "-ty", "", false},
        {{"-ln", "de", "-ln", "en", "k"}, "k", "", "en", "", false},
        {{"k", "a.csv", ""}, "k", "", "", "", false},
        {{"-ty=login", "k"}, "-ty=login", "k", "", "", false},
        {{"keeper", "a.csv", "-ty"}, "keeper", "a.csv", "", "", true},
    };
    for (const auto& c : cases) {
        auto cl = CommandLine::parse(c.args);
        EXPECT_EQ(cl.importerKey, c.key) << c.args[0];
        EXPECT_EQ(cl.filePath, c.path) << c.args[0];
        EXPECT_EQ(cl.language, c.language) << c.args[0];
        EXPECT_EQ(cl.cardType, c.cardType) << c.args[0];
        EXPECT_EQ(cl.missingValue, c.missing) << c.args[0];
    }
}

TEST(CommandLineTest, UsageTextListsEveryKeyInOrder) {
    std::string usage = usageText();
    EXPECT_EQ(usage.rfind("./ovelin-importer importer [-ln language] [-ty card_type] file\n"
                          "Usage of ./ovelin-importer:\n  importer\n \tName of the importer",
                          0),
              0u);
    EXPECT_NE(usage.find("\n\n\tSupported Importer: {\n\t  \"1password-csv\": \"OnePasswordCSV\",\n"),
              std::string::npos);
    EXPECT_NE(usage.find("\t  \"zoho-csv\": \"ZohoCsv\"\n\t} \n\n\tNote: For every importer"),
              std::string::npos);
    EXPECT_NE(usage.find("lower case.\n  file\n \tFile path\n"), std::string::npos);
    EXPECT_EQ(usage.substr(usage.size() - 12), " \tFile path\n");
}

TEST(CommandLineTest, ProgramOutcomes) {
    TempDir dir;
    std::string csv = dir.writeFile("c.csv", "name,url\nA,https://a.example\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string outPrefix;
    };
    const Case cases[] = {
        {{}, 1, "./ovelin-importer importer"},
        {{"-ln", "fr"}, 1, "./ovelin-importer importer"},
        {{"chrome", csv, "-ln"}, 1, "./ovelin-importer importer"},
        {{"Keeper", csv}, 1, kUnknown},
        {{"-LN", "fr", "chrome", csv}, 1, kUnknown},
        {{"no-such-key", csv}, 1, kUnknown},
        {{"chrome", "/nonexistent/first.csv", csv}, 0, "{\"error\":false,"},
        {{"", "chrome", csv}, 0, "{\"error\":false,"},
    };
    for (const auto& c : cases) {
        auto r = runImporter(c.args);
        EXPECT_EQ(r.status, c.status) << (c.args.empty() ? "(none)" : c.args[0]);
        EXPECT_EQ(r.out.rfind(c.outPrefix, 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
    }
    auto unknown = runImporter({"Keeper", csv});
    EXPECT_EQ(unknown.out, kUnknown);
}

TEST(CommandLineTest, KeyWithoutFileFailsLikeAFileThatCannotBeOpened) {
    auto r = runImporter({"chrome"});
    EXPECT_EQ(r.status, 0);
    ASSERT_GE(r.out.size(), 3u);
    EXPECT_EQ(r.out.substr(r.out.size() - 3), "}\n\n"); // the document, then an empty line
    auto doc = test::documentOf(r);
    EXPECT_EQ(doc["error"], true);
    EXPECT_EQ(doc["details"]["Op"], "open");
    EXPECT_EQ(doc["details"]["Path"], "");
    EXPECT_EQ(doc["items"], nlohmann::json::array());
    EXPECT_EQ(doc["folders"], nlohmann::json::array());
    // Members in byte order: details, error, folders, items, message.
    EXPECT_EQ(
        r.out.rfind("{\"details\":{\"Op\":\"open\",\"Path\":\"\",\"Err\":2},\"error\":true,\"folders\":[],"
                    "\"items\":[],\"message\":",
                    0),
        0u);
}

} // namespace
