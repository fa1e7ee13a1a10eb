#include "support/VaultFixture.h"

#include "utils/FileUtils.h"
#include "vault/IconData.h"
#include "vault/IconManager.h"

#include <fstream>

using namespace Ovelin;
using OvelinTest::VaultFixture;

namespace {
const char* const kIcon = "0f8fad5b-d9cb-469f-a165-70867728950e";
}

TEST(IconDataTest, TextsReadWithTheDefaultAsFallback) {
    struct Case {
        const char* text;
        std::int32_t type;
        const char* file;
        const char* uuid;
    } cases[] = {
        {"", 1, "misc/login", ""},
        {"not json", 1, "misc/login", ""},
        {R"({"type":2,"uuid":"u"})", 2, "misc/login", "u"},
        {R"({"type":"2","uuid":"u"})", 1, "misc/login", ""},
        {R"({"type":3.7,"image":{"file":"f"}})", 3, "f", ""},
        {R"({"type":true})", 1, "misc/login", ""},
        {R"({"type":false})", 0, "misc/login", ""},
        {R"({"type":1,"image":{}})", 1, "misc/login", ""},
        {R"({"type":1,"fav":5})", 1, "misc/login", ""},
        {"[1]", 1, "misc/login", ""},
    };
    for (const Case& c : cases) {
        const IconData icon = IconData::fromJsonText(c.text);
        EXPECT_EQ(icon.type, c.type) << c.text;
        EXPECT_EQ(icon.file, c.file) << c.text;
        EXPECT_EQ(icon.uuid, c.uuid) << c.text;
    }
}

// The quick reader of list rows must agree with the JSON parser on every text
// it takes, and leave every other text to it.
TEST(IconDataTest, CompactReaderAgreesWithTheParser) {
    struct Case {
        std::string text;
        bool compact;
    } cases[] = {
        {R"({"fav":"site7.example.com","image":{"file":"misc/login"},"type":1,"uuid":""})", true},
        {R"({"fav":"","image":{"file":""},"type":2,"uuid":"0f8fad5b-d9cb-469f-a165-70867728950e"})", true},
        {R"({"fav":"a b","image":{"file":"x/y"},"type":-7,"uuid":"u"})", true},
        {R"({"fav":"","image":{"file":"f"},"type":0,"uuid":""})", true},
        {R"({"fav":"","image":{"file":"f"},"type":123456789,"uuid":""})", true},
        {R"({"fav":"","image":{"file":"f"},"type":1234567890,"uuid":""})", false},
        {R"({"fav":"","image":{"file":"f"},"type":2147483648,"uuid":""})", false},
        {R"({"fav":"","image":{"file":"f"},"type":01,"uuid":""})", false},
        {R"({"fav":"","image":{"file":"f"},"type":1.5,"uuid":""})", false},
        {R"({"fav":"","image":{"file":"f"},"type":-,"uuid":""})", false},
        {R"({"fav":"","image":{"file":"f"},"type":true,"uuid":""})", false},
        {R"({"fav":"a\"b","image":{"file":"f"},"type":1,"uuid":""})", false},
        {"{\"fav\":\"a\\u0041\",\"image\":{\"file\":\"f\"},\"type\":1,\"uuid\":\"\"}", false},
        {"{\"fav\":\"caf\xc3\xa9\",\"image\":{\"file\":\"f\"},\"type\":1,\"uuid\":\"\"}", false},
        {"{\"fav\":\"\xff\",\"image\":{\"file\":\"f\"},\"type\":1,\"uuid\":\"\"}", false},
        {R"({"fav":"","image":{"file":"f"},"type":1,"uuid":""} )", false},
        {R"({"fav":"","image":{"file":"f"},"type":1,"uuid":"")", false},
        {R"({"type":1,"image":{"file":"f"},"uuid":"","fav":"d"})", false},
        {R"({"fav":"","image":{"file":"f"},"type":1})", false},
        {R"({"fav":null,"image":{"file":"f"},"type":1,"uuid":""})", false},
    };
    for (const Case& c : cases) {
        IconData quick;
        quick.file = "untouched";
        EXPECT_EQ(IconData::readCompactText(c.text, quick), c.compact) << c.text;
        IconData parsed;
        try {
            parsed = IconData::fromJson(nlohmann::json::parse(c.text));
        } catch (const std::exception&) {
            parsed = IconData();
        }
        EXPECT_EQ(IconData::fromJsonText(c.text), parsed) << c.text;
        if (c.compact)
            EXPECT_EQ(quick, parsed) << c.text;
        else
            EXPECT_EQ(quick.file, "untouched") << c.text;
    }
}

TEST(IconDataTest, WritesCompactTextAndRepairsBadUtf8) {
    EXPECT_EQ(IconData::toJsonText(IconData()),
              R"({"fav":"","image":{"file":"misc/login"},"type":1,"uuid":""})");
    EXPECT_EQ(IconData::fromJsonText(IconData::toJsonText(IconData())), IconData());
    IconData bad(1, "f\xff");
    bad.fav = "\xfe";
    const nlohmann::json parsed = nlohmann::json::parse(IconData::toJsonText(bad));
    EXPECT_EQ(parsed["fav"], "");
    EXPECT_EQ(parsed["image"]["file"], "f\xEF\xBF\xBD");
    IconData withFav;
    withFav.fav = "example.com";
    EXPECT_NE(withFav, IconData());
    for (int i = 0; i < 50; ++i) {
        const std::string name = generateVaultIconName();
        ASSERT_EQ(name.size(), 8u);
        EXPECT_GE(name.back(), '3');
        EXPECT_LE(name.back(), '9');
    }
}

class IconManagerTest : public VaultFixture {
protected:
    void SetUp() override {
        VaultFixture::SetUp();
        vault = createVault("primary");
        icons = vault->iconManager();
    }
    std::shared_ptr<Vault> vault;
    IconManager* icons = nullptr;
};

TEST_F(IconManagerTest, IconsAreReplacedSoftDeletedAndWrittenAsFiles) {
    ASSERT_TRUE(icons->addOrUpdateCustomIconData(kIcon, bytes("png-1"), CustomIconType::ItemIcon, 5));
    ASSERT_TRUE(icons->addOrUpdateCustomIconData(kIcon, bytes("png-2"), CustomIconType::ItemIcon, 6));
    EXPECT_EQ(queryInt(*vault, "SELECT count(*) FROM custom_icon"), 1);
    auto all = icons->getAllCustomIcons(CustomIconType::ItemIcon);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(std::get<1>(all[0]), root() + "tmp/" + kIcon + ".png");
    EXPECT_EQ(FileUtils::readBytesFromFile(std::get<1>(all[0]))->toString(), "png-2");
    EXPECT_TRUE(icons->getAllCustomIcons(CustomIconType::VaultIcon).empty());

    EXPECT_TRUE(icons->deleteIconData("ffffffff-d9cb-469f-a165-70867728950e"));
    ASSERT_TRUE(icons->deleteIconData(kIcon));
    EXPECT_EQ(icons->getIconDataForUUID(kIcon), nullptr);
    EXPECT_EQ(icons->getCustomIconFilePath(kIcon), root() + "tmp/" + kIcon + ".png")
        << "the file outlives the row";
}

TEST_F(IconManagerTest, OnlyCanonicalUuidsBecomeFiles) {
    const std::string hostile = "../../outside";
    ASSERT_TRUE(icons->addOrUpdateCustomIconData(hostile, bytes("png"), CustomIconType::ItemIcon, 5));
    EXPECT_EQ(icons->getCustomIconFilePath(hostile), "");
    EXPECT_TRUE(icons->getAllCustomIcons(CustomIconType::ItemIcon).empty());
    EXPECT_FALSE(FileUtils::fileExists(root() + "outside.png"));
    EXPECT_EQ(IconManager::getFaviconFilePath("../x"), "");
}

TEST_F(IconManagerTest, MissingIconsOfItems) {
    addItemRow(*vault, "a", 0, 0, 0, IconData::toJsonText(IconData(2, kIcon)));
    addItemRow(*vault, "b", 1, 0, 0, IconData::toJsonText(IconData(2, "gone")));
    addItemRow(*vault, "c", 0, 0, 1, IconData::toJsonText(IconData(2, "deleted-item")));
    addItemRow(*vault, "d", 0, 0, 0, "broken");
    ASSERT_TRUE(icons->addOrUpdateCustomIconData(kIcon, bytes("png"), CustomIconType::ItemIcon, 5));
    EXPECT_EQ(icons->getMissingCustomIconUUIDs(), std::vector<std::string>{"gone"});
}

TEST_F(IconManagerTest, LegacyIconTable) {
    EXPECT_EQ(IconManager::getLegacyIconName(12345), "misc/login");
    std::ofstream(root() + "legacy.json")
        << R"([{"id":7,"icon":"a"},{"id":7,"icon":"b"},{"id":8},{"id":9.5,"icon":"c"}])";
    EXPECT_TRUE(IconManager::loadLegacyIcons(root() + "legacy.json"));
    EXPECT_EQ(IconManager::getLegacyIconName(7), "a");
    EXPECT_EQ(IconManager::getLegacyIconName(8), "misc/login");
    EXPECT_EQ(IconManager::getLegacyIconName(9), "c");
    EXPECT_FALSE(IconManager::loadLegacyIcons(root() + "missing.json"));
    std::ofstream(root() + "bad.json") << R"([{"id":"x","icon":"a"}])";
    EXPECT_THROW(IconManager::loadLegacyIcons(root() + "bad.json"), nlohmann::json::type_error);
}
