#include "EntityTestSupport.h"

#include "commands/entities/Keyfile.h"
#include "vault/Vault.h"

#include <cctype>

using namespace Ovelin;
using EntityTest::EntityFixture;

namespace {

class KeyfileTest : public EntityFixture {
protected:
    std::string generate(const std::string& name) {
        const std::string path = file(name);
        const auto reply = run("generator", "generate_keyfile", {{"path", path}});
        EXPECT_EQ(reply, nlohmann::json({{"success", true}})) << reply.dump();
        return path;
    }
};

TEST_F(KeyfileTest, GeneratedFileHasTheExactLayoutAndIsReplacedOnRegeneration) {
    const std::string path = generate("vault.ovelinkey");
    const std::string first = readFile(path);
    ASSERT_EQ(first.size(), 75u);
    EXPECT_EQ(first.substr(0, 5), "<key>");
    EXPECT_EQ(first.substr(69), "</key>");
    for (char c : first.substr(5, 64))
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f')) << first;

    generate("vault.ovelinkey");
    const std::string second = readFile(path);
    EXPECT_EQ(second.size(), 75u);
    EXPECT_NE(first, second);

    const auto read = readKeyfile(path);
    EXPECT_EQ(read.code, 0);
    ASSERT_EQ(read.key->length, 32);
    EXPECT_EQ(SecureMemory::ByteArray::toHex(read.key.get()), second.substr(5, 64));
}

TEST_F(KeyfileTest, ReadingAcceptsOnlyTheKeyLayoutWithAnOptionalLineEnd) {
    const std::string digits = "00112233445566778899aabbccddeeff0123456789abcdef0f1e2d3c4b5a6978";
    const std::string good = "<key>" + digits + "</key>";
    std::string upper = digits;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string lineEndInside = good;
    lineEndInside[40] = '\n';
    std::string withG = good;
    withG[20] = 'g';
    std::string withSpace = good;
    withSpace[30] = ' ';

    const struct {
        const char* name;
        std::string content;
        int code;
    } cases[] = {
        {"exact", good, 0},
        {"line feed", good + "\n", 0},
        {"carriage return and line feed", good + "\r\n", 0},
        {"uppercase digits", "<key>" + upper + "</key>", 0},
        {"three extra bytes", good + "\r\n\n", -992},
        {"one byte short", good.substr(0, 74), -992},
        {"line end inside", lineEndInside, -992},
        {"non-hex digit", withG, -992},
        {"space among digits", withSpace, -992},
        {"wrong opening tag", "<kez>" + digits + "</key>", -992},
        {"wrong closing tag", "<key>" + digits + "</kez>", -992},
        {"empty file", "", -992},
    };
    for (const auto& c : cases) {
        const std::string path = file("case.ovelinkey");
        writeFile(path, c.content);
        const auto result = readKeyfile(path);
        EXPECT_EQ(result.code, c.code) << c.name;
        if (c.code == 0)
            EXPECT_EQ(SecureMemory::ByteArray::toHex(result.key.get()), digits) << c.name;
        else
            EXPECT_FALSE(result.key->hasBytes()) << c.name;
        EXPECT_EQ(run("generator", "check_filesize", {{"path", path}}),
                  c.code == 0 ? nlohmann::json({{"success", true}})
                              : nlohmann::json({{"success", false}, {"error_code", c.code}}))
            << c.name;
    }
}

TEST_F(KeyfileTest, CommandsAnswerMissingPathsAndUnreadableFiles) {
    const nlohmann::json noPath = {
        {"success", false}, {"error", "Path not found in data."}, {"error_code", 0}};
    EXPECT_EQ(run("generator", "check_filesize", nlohmann::json::object()), noPath);
    EXPECT_EQ(run("generator", "generate_keyfile", nlohmann::json::object()), noPath);
    EXPECT_EQ(run("generator", "generate_keyfile", {{"path", nullptr}}), noPath);

    // A missing file cannot be opened; an empty path means "no key file".
    EXPECT_EQ(run("generator", "check_filesize", {{"path", file("absent.ovelinkey")}}),
              nlohmann::json({{"success", false}, {"error_code", -998}}));
    EXPECT_EQ(run("generator", "check_filesize", {{"path", ""}}), nlohmann::json({{"success", true}}));

    // A path of the wrong type is the dispatcher's type-error reply.
    const auto typed = run("generator", "generate_keyfile", {{"path", 5}});
    EXPECT_EQ(typed["success"], false);
    EXPECT_EQ(typed["error_code"], -990);

    // Writing into a folder that does not exist fails without creating anything.
    EXPECT_EQ(run("generator", "generate_keyfile", {{"path", file("no/such/folder/k.ovelinkey")}}),
              nlohmann::json({{"success", false}}));
}

TEST_F(KeyfileTest, AWriteThatCannotFinishLeavesNothingBehind) {
    // A folder stands where the key file should go: the write fails and the
    // folder, its content and its parent stay as they were.
    const std::string blocked = file("blocked.ovelinkey");
    std::filesystem::create_directories(blocked);
    writeFile(blocked + "/keep.txt", "keep");
    EXPECT_EQ(run("generator", "generate_keyfile", {{"path", blocked}}),
              nlohmann::json({{"success", false}}));
    EXPECT_EQ(readFile(blocked + "/keep.txt"), "keep");
    for (const auto& entry : std::filesystem::directory_iterator(root))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

TEST_F(KeyfileTest, CommandDataNamesTheFileNeverTheKey) {
    const auto none = keyfileFromCommandData({{"vault_uuid", "primary"}});
    EXPECT_EQ(none.code, 0);
    EXPECT_FALSE(none.key->hasBytes());
    EXPECT_EQ(keyfileFromCommandData(nlohmann::json()).code, 0);
    EXPECT_THROW(keyfileFromCommandData({{"keyfile", 12}}), nlohmann::json::type_error);

    const std::string path = generate("named.ovelinkey");
    const auto named = keyfileFromCommandData({{"keyfile", path}});
    EXPECT_EQ(named.code, 0);
    EXPECT_EQ(named.key->length, 32);
    EXPECT_EQ(keyfileFromCommandData({{"keyfile", file("gone.ovelinkey")}}).code, -998);
}

TEST_F(KeyfileTest, TextOfAnEmptyKeyIsEmptyAndWritingNoKeyTouchesNothing) {
    SecureMemory::ByteArray empty(nullptr, 0);
    EXPECT_EQ(keyfileText(&empty)->length, 0);
    EXPECT_EQ(keyfileText(nullptr)->length, 0);
    EXPECT_FALSE(writeKeyfile(nullptr, file("none.ovelinkey")));
    EXPECT_FALSE(std::filesystem::exists(file("none.ovelinkey")));

    const auto key = generateKeyfileKey();
    const auto text = keyfileText(key.get());
    ASSERT_EQ(text->length, 75);
    EXPECT_EQ(text->data[75], 0); // terminated past its length
}

TEST_F(KeyfileTest, AGeneratedKeyFileCreatesAndOpensAVault) {
    const std::string path = generate("home.ovelinkey");
    const auto key = readKeyfile(path);
    ASSERT_EQ(key.code, 0);

    auto vault = createVault("primary", "local", key.key.get());
    ASSERT_TRUE(vault->isOpen());
    ASSERT_TRUE(vault->close());

    auto password = SecureMemory::makeSecureString("correct horse");
    EXPECT_NE(vault->unlockWithPassword(*password, nullptr), VaultOpenResult::Opened);
    EXPECT_FALSE(vault->isOpen());

    // The same key read again from the file (with an editor's line end added) opens it.
    writeFile(path, readFile(path) + "\n");
    const auto again = readKeyfile(path);
    ASSERT_EQ(again.code, 0);
    EXPECT_EQ(vault->unlockWithPassword(*password, again.key.get()), VaultOpenResult::Opened);
    EXPECT_TRUE(vault->isOpen());
}

} // namespace
