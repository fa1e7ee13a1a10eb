#include <gtest/gtest.h>

#include <random>

#include "support/ImporterProcess.h"

using namespace Ovelin::test;

namespace {

struct Format {
    const char* key;
    const char* cardType;
};

// Every CSV format of the program, with a card type where it needs one.
const Format kFormats[] = {
    {"bitwarden", ""},
    {"chrome", ""},
    {"keepassx", ""},
    {"generic-csv", "login"},
    {"dropbox", ""},
    {"eset", ""},
    {"remembear", ""},
    {"keeper", ""},
    {"safari-browser", ""},
    {"netwrix", ""},
    {"microsoftauthenticator", ""},
    {"other-browsers", "firefox"},
    {"myki-csv", "password"},
    {"nordpass", ""},
    {"roboform-csv", ""},
    {"norton-password-manager", ""},
};

std::vector<std::pair<std::string, std::string>> badInputs() {
    std::mt19937 rng(7);
    std::string garbage(4096, '\0');
    for (auto& c : garbage)
        c = static_cast<char>(rng());
    std::string wide(2 * 1024 * 1024, 'x');
    return {
        {"garbage", garbage},
        {"truncated quote", "name,url,username\nA,\"https://a.example,al"},
        {"invalid utf-8", "name,url,type,Item Type\n\xFF\xFE\xC3,\xE2\x82,\xED\xA0\x80,\xF8\n"},
        {"odd utf-16", std::string("\xFF\xFE"
                                   "n\x00"
                                   "a\x00"
                                   ",\x00\x00\xD8"
                                   "x",
                                   11)},
        {"enormous field", "name,note\n" + wide + ",\"" + wide + "\"\n"},
        {"header of another format", "<?xml version=\"1.0\"?><root><item/></root>\n"},
        {"nul bytes", std::string("name,url\n\0,\0\n", 13)},
        {"only separators", ",,,,\n,,,,\n;;;\n"},
    };
}

TEST(BadInputTest, EveryFormatAnswersWithADocument) {
    TempDir dir;
    for (const auto& [name, content] : badInputs()) {
        std::string path = dir.writeFile("input.csv", content);
        for (const auto& f : kFormats) {
            std::vector<std::string> args{f.key, path};
            if (*f.cardType) {
                args.push_back("-ty");
                args.push_back(f.cardType);
            }
            auto r = runImporter(args);
            EXPECT_EQ(r.status, 0) << f.key << " / " << name;
            EXPECT_EQ(r.err, "") << f.key << " / " << name;
            ASSERT_FALSE(r.out.empty()) << f.key << " / " << name;
            nlohmann::json doc;
            ASSERT_NO_THROW(doc = documentOf(r)) << f.key << " / " << name;
            EXPECT_TRUE(doc["error"].is_boolean()) << f.key << " / " << name;
            EXPECT_TRUE(doc["items"].is_array()) << f.key << " / " << name;
            if (doc["error"] == true) {
                EXPECT_EQ(r.out.substr(r.out.size() - 2), "\n\n") << f.key << " / " << name;
            }
        }
    }
    // Nothing but the input was written into the folder.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 1u);
}

} // namespace
