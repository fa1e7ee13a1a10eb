// Hand-written settings files in the forms the desktop's settings library can
// produce or accept. Every row is also read by that library itself, so the
// Qt-free reader is held to the same understanding of the file.
#include "TempDir.h"

#include "platform/preferences/IPreferencesStore.h"
#include "platform/preferences/linux/PreferencesFileReader.h"

#include <QSettings>
#include <QString>
#include <gtest/gtest.h>

#include <limits>

namespace Ovelin {
namespace {

using Testing::TempDir;

struct IniCase {
    const char* name;
    std::string text;
    PreferenceStatus status;
    std::int64_t value;
};

const IniCase kCases[] = {
    {"plain", "[Browser]\nbrowserExtensionPort=10391\n", PreferenceStatus::Found, 10391},
    {"no final line end", "[Browser]\nbrowserExtensionPort=10391", PreferenceStatus::Found, 10391},
    {"blanks around separator", "[Browser]\n  browserExtensionPort \t=   10391  \t\n",
     PreferenceStatus::Found, 10391},
    {"byte order mark and CRLF", "\xEF\xBB\xBF[Browser]\r\nbrowserExtensionPort=10391\r\n",
     PreferenceStatus::Found, 10391},
    {"trailing comment", "[Browser]\nbrowserExtensionPort=10391 ; set by hand\n", PreferenceStatus::Found,
     10391},
    {"commented-out line", "; note\n[Browser]\n;browserExtensionPort=1\nbrowserExtensionPort=2\n",
     PreferenceStatus::Found, 2},
    {"quoted", "[Browser]\nbrowserExtensionPort=\"10391\"\n", PreferenceStatus::Found, 10391},
    {"last line wins", "[Browser]\nbrowserExtensionPort=1\nbrowserExtensionPort=2\n", PreferenceStatus::Found,
     2},
    {"group written twice",
     "[Browser]\nbrowserExtensionPort=1\n[Other]\nx=1\n[Browser]\nbrowserExtensionPort=3\n",
     PreferenceStatus::Found, 3},
    {"path in the root section", "[General]\nBrowser\\browserExtensionPort=7\n", PreferenceStatus::Found, 7},
    {"escaped section name", "[%42rowser]\nbrowserExtensionPort=8\n", PreferenceStatus::Found, 8},
    {"escaped key", "[Browser]\nbrowser%45xtensionPort=9\n", PreferenceStatus::Found, 9},
    {"continued line", "[Browser]\nbrowserExtensionPort=103\\\n91\n", PreferenceStatus::Found, 10391},
    {"escaped digits", "[Browser]\nbrowserExtensionPort=\\x31\\x30\n", PreferenceStatus::Found, 10},
    {"serialised unsigned short", "[Browser]\nbrowserExtensionPort=@Variant(\\0\\0\\0\\x85(\\x97)\n",
     PreferenceStatus::Found, 10391},
    {"serialised short", "[Browser]\nbrowserExtensionPort=@Variant(\\0\\0\\0\\x82\\xfe\\xd4)\n",
     PreferenceStatus::Found, -300},
    {"typed text", "[Browser]\nbrowserExtensionPort=@String(10391)\n", PreferenceStatus::Found, 10391},
    {"smallest 64-bit", "[Browser]\nbrowserExtensionPort=-9223372036854775808\n", PreferenceStatus::Found,
     std::numeric_limits<std::int64_t>::min()},
    {"semicolon quoted in a neighbour", "[Browser]\nnote=\"a;b=c\"\nbrowserExtensionPort=5\n",
     PreferenceStatus::Found, 5},
    {"text beginning with @", "[Browser]\nbrowserExtensionPort=@@10391\n", PreferenceStatus::NotAnInteger, 0},
    {"list", "[Browser]\nbrowserExtensionPort=1, 2\n", PreferenceStatus::NotAnInteger, 0},
    {"empty", "[Browser]\nbrowserExtensionPort=\n", PreferenceStatus::NotAnInteger, 0},
    {"fraction", "[Browser]\nbrowserExtensionPort=10391.5\n", PreferenceStatus::NotAnInteger, 0},
    {"exponent", "[Browser]\nbrowserExtensionPort=1e3\n", PreferenceStatus::NotAnInteger, 0},
    {"plus sign", "[Browser]\nbrowserExtensionPort=+5\n", PreferenceStatus::NotAnInteger, 0},
    {"hexadecimal", "[Browser]\nbrowserExtensionPort=0x10\n", PreferenceStatus::NotAnInteger, 0},
    {"quoted blanks", "[Browser]\nbrowserExtensionPort=\" 5\"\n", PreferenceStatus::NotAnInteger, 0},
    {"boolean", "[Browser]\nbrowserExtensionPort=true\n", PreferenceStatus::NotAnInteger, 0},
    {"beyond 64 bits", "[Browser]\nbrowserExtensionPort=9223372036854775808\n",
     PreferenceStatus::NotAnInteger, 0},
    {"serialised double", "[Browser]\nbrowserExtensionPort=@Variant(\\0\\0\\0\\x6@\\x24\\0\\0\\0\\0\\0\\0)\n",
     PreferenceStatus::NotAnInteger, 0},
    {"byte array", "[Browser]\nbrowserExtensionPort=@ByteArray(123)\n", PreferenceStatus::NotAnInteger, 0},
    {"line without separator", "[Browser]\nbrowserExtensionPort\n", PreferenceStatus::ValueMissing, 0},
    {"key of other case", "[Browser]\nBrowserExtensionPort=1\n", PreferenceStatus::ValueMissing, 0},
    {"only a subgroup", "[Browser\\Sub]\nx=1\n", PreferenceStatus::ValueMissing, 0},
    {"open quote swallows the key", "[Browser]\nnote=\"a\nbrowserExtensionPort=5\n\"\n",
     PreferenceStatus::ValueMissing, 0},
    {"group of other case", "[browser]\nbrowserExtensionPort=1\n", PreferenceStatus::GroupMissing, 0},
    {"key in the root", "browserExtensionPort=1\n", PreferenceStatus::GroupMissing, 0},
    {"empty file", "", PreferenceStatus::GroupMissing, 0},
};

void PrintTo(const IniCase& row, std::ostream* out) {
    *out << row.name;
}

class IniSettingsTextTest : public ::testing::TestWithParam<IniCase> {};

TEST_P(IniSettingsTextTest, ReaderAgreesWithTheSettingsLibrary) {
    const IniCase& row = GetParam();
    TempDir dir;
    const std::string file = dir.write("Ovelin.conf", row.text);

    const IntegerPreference read = PreferencesFileReader(file).readInteger(kBrowserExtensionPortKey);
    EXPECT_EQ(read.status, row.status) << read.error;
    if (row.status == PreferenceStatus::Found)
        EXPECT_EQ(read.value, row.value);
    else
        EXPECT_FALSE(read.error.empty());

    QSettings library(QString::fromStdString(file), QSettings::IniFormat);
    // Compare with the whole file as the library understands it (as it does
    // before every write): its single-key lookup parses only the section named
    // like the key's group, so "Browser\\key" in the root would escape it.
    library.allKeys();
    const QString key = QString::fromUtf8(kBrowserExtensionPortKey.data(), kBrowserExtensionPortKey.size());
    switch (row.status) {
    case PreferenceStatus::Found: {
        bool ok = false;
        EXPECT_EQ(library.value(key).toLongLong(&ok), row.value);
        EXPECT_TRUE(ok);
        break;
    }
    case PreferenceStatus::NotAnInteger:
        EXPECT_TRUE(library.contains(key));
        break;
    case PreferenceStatus::GroupMissing:
        EXPECT_FALSE(library.childGroups().contains(QStringLiteral("Browser")));
        [[fallthrough]];
    default:
        EXPECT_FALSE(library.contains(key));
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, IniSettingsTextTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<IniCase>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

TEST(PreferencesFileReaderTest, UnreadableStoreIsMissingWithTheReason) {
    TempDir dir;
    const IntegerPreference absent =
        PreferencesFileReader((dir.path() / "nowhere.conf").string()).readInteger(kBrowserExtensionPortKey);
    EXPECT_EQ(absent.status, PreferenceStatus::StoreMissing);
    EXPECT_NE(absent.error.find("No such file"), std::string::npos) << absent.error;

    // A folder where the file should be cannot be read either.
    std::filesystem::create_directories(dir.path() / "folder.conf");
    const IntegerPreference folder =
        PreferencesFileReader((dir.path() / "folder.conf").string()).readInteger(kBrowserExtensionPortKey);
    EXPECT_EQ(folder.status, PreferenceStatus::StoreMissing);
}

TEST(PreferencesFileReaderTest, DefaultFileFollowsTheConfigurationHome) {
    const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = savedXdg ? savedXdg : "";
    const char* savedHome = std::getenv("HOME");
    const std::string home = savedHome ? savedHome : "";

    ::setenv("XDG_CONFIG_HOME", "/tmp/ovelin-config", 1);
    EXPECT_EQ(PreferencesFileReader::defaultFilePath(),
              "/tmp/ovelin-config/Marlo Software Systems Pvt Ltd/Ovelin.conf");
    // A relative configuration home is ignored, as the base-directory rules ask.
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(PreferencesFileReader::defaultFilePath(),
              "/home/someone/.config/Marlo Software Systems Pvt Ltd/Ovelin.conf");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(PreferencesFileReader::defaultFilePath(),
              "/home/someone/.config/Marlo Software Systems Pvt Ltd/Ovelin.conf");

    if (savedXdg)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    if (savedHome)
        ::setenv("HOME", home.c_str(), 1);
    else
        ::unsetenv("HOME");
}

} // namespace
} // namespace Ovelin
