// What the desktop program writes through its settings library must read back
// in the Qt-free reader that the browsers' native-messaging host uses.
#include "TempDir.h"

#include "platform/preferences/IPreferencesStore.h"
#include "platform/preferences/linux/PreferencesFileReader.h"
#include "platform/preferences/linux/QSettingsPreferencesStore.h"

#include <QSettings>
#include <QStringList>
#include <QVariant>
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace Ovelin {
namespace {

using Testing::TempDir;

const QString kPortKey = QString::fromUtf8(kBrowserExtensionPortKey.data(), kBrowserExtensionPortKey.size());

class SettingsRoundTripTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both sides must find the user's settings in the same place: the
        // settings library through its user path, the reader through XDG_CONFIG_HOME.
        ::setenv("XDG_CONFIG_HOME", m_dir.path().c_str(), 1);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(m_dir.path()));
    }

    std::string settingsFile() const { return PreferencesFileReader::defaultFilePath(); }

    // Writes values beside the port the way other parts of the desktop do, with
    // characters that need escaping, so the reader has to step over them.
    void writeNeighbours() {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Marlo Software Systems Pvt Ltd",
                           "Ovelin");
        settings.setValue("Browser/enableBrowserExtension", true);
        settings.setValue("Browser/note",
                          QStringLiteral("a;b=c \"quoted\"\n[Browser]\nbrowserExtensionPort=1"));
        settings.setValue("ALWAYS_SAVE_TO_VAULT", QStringLiteral("Vault, with ; odd = characters é"));
        settings.setValue("Browser/list", QStringList{"x", "y"});
        settings.sync();
    }

    TempDir m_dir;
};

TEST_F(SettingsRoundTripTest, StoreAndReaderShareTheUsersFile) {
    QSettingsPreferencesStore store;
    EXPECT_EQ(store.filePath(), settingsFile());
    EXPECT_EQ(settingsFile(), (m_dir.path() / "Marlo Software Systems Pvt Ltd" / "Ovelin.conf").string());
}

TEST_F(SettingsRoundTripTest, WrittenPortReadsBackInTheReader) {
    writeNeighbours();
    QSettingsPreferencesStore store;
    const PreferencesFileReader reader(settingsFile());
    for (const std::int64_t port : {std::int64_t{10391}, std::int64_t{0}, std::int64_t{70000},
                                    std::int64_t{-1}, std::numeric_limits<std::int64_t>::max(),
                                    std::numeric_limits<std::int64_t>::min(), std::int64_t{10393}}) {
        ASSERT_TRUE(store.writeInteger(kBrowserExtensionPortKey, port));
        // Read at once, as the host would: each write must already be on disk.
        const IntegerPreference read = reader.readInteger(kBrowserExtensionPortKey);
        ASSERT_EQ(read.status, PreferenceStatus::Found) << port << ": " << read.error;
        EXPECT_EQ(read.value, port);
        EXPECT_EQ(store.readInteger(kBrowserExtensionPortKey).value, port);
    }
    // The neighbours survived the writes.
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Marlo Software Systems Pvt Ltd",
                       "Ovelin");
    EXPECT_TRUE(settings.value("Browser/enableBrowserExtension").toBool());
}

struct TypedValue {
    const char* name;
    QVariant value;
    PreferenceStatus status;
    std::int64_t expected;
};

TEST_F(SettingsRoundTripTest, ValuesOfEveryTypeAreToldApart) {
    const TypedValue rows[] = {
        {"int", QVariant(10391), PreferenceStatus::Found, 10391},
        {"unsigned int", QVariant(4294967295u), PreferenceStatus::Found, 4294967295},
        {"long long", QVariant(qlonglong(-5)), PreferenceStatus::Found, -5},
        {"unsigned short", QVariant::fromValue(quint16(10391)), PreferenceStatus::Found, 10391},
        {"short", QVariant::fromValue(short(-300)), PreferenceStatus::Found, -300},
        {"long", QVariant::fromValue(long(-70000)), PreferenceStatus::Found, -70000},
        {"unsigned long", QVariant::fromValue(static_cast<unsigned long>(70000)), PreferenceStatus::Found,
         70000},
        {"unsigned char", QVariant::fromValue(static_cast<unsigned char>(200)), PreferenceStatus::Found, 200},
        {"signed char", QVariant::fromValue(static_cast<signed char>(-3)), PreferenceStatus::Found, -3},
        {"decimal text", QVariant(QStringLiteral("10391")), PreferenceStatus::Found, 10391},
        {"huge unsigned", QVariant(qulonglong(18446744073709551615ull)), PreferenceStatus::NotAnInteger, 0},
        {"unsigned long beyond 63 bits", QVariant::fromValue(static_cast<unsigned long>(1ull << 63)),
         PreferenceStatus::NotAnInteger, 0},
        {"boolean", QVariant(true), PreferenceStatus::NotAnInteger, 0},
        {"fraction", QVariant(3.5), PreferenceStatus::NotAnInteger, 0},
        {"other text", QVariant(QStringLiteral("12a")), PreferenceStatus::NotAnInteger, 0},
        {"padded text", QVariant(QStringLiteral(" 12 ")), PreferenceStatus::NotAnInteger, 0},
        {"empty text", QVariant(QString()), PreferenceStatus::NotAnInteger, 0},
        {"text beginning with @", QVariant(QStringLiteral("@12")), PreferenceStatus::NotAnInteger, 0},
        {"byte array", QVariant(QByteArray("123")), PreferenceStatus::NotAnInteger, 0},
        {"list", QVariant(QStringList{"1", "2"}), PreferenceStatus::NotAnInteger, 0},
    };
    writeNeighbours();
    const PreferencesFileReader reader(settingsFile());
    for (const TypedValue& row : rows) {
        {
            QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                               "Marlo Software Systems Pvt Ltd", "Ovelin");
            settings.setValue(kPortKey, row.value);
        }
        const IntegerPreference read = reader.readInteger(kBrowserExtensionPortKey);
        EXPECT_EQ(read.status, row.status) << row.name << ": " << read.error;
        EXPECT_EQ(read.value, row.expected) << row.name;

        // The desktop's own store reads its values by the same rule.
        const IntegerPreference own = QSettingsPreferencesStore().readInteger(kBrowserExtensionPortKey);
        EXPECT_EQ(own.status, row.status) << row.name;
        EXPECT_EQ(own.value, row.expected) << row.name;
    }
}

TEST_F(SettingsRoundTripTest, MissingFileGroupAndValueAreToldApart) {
    const PreferencesFileReader reader(settingsFile());
    auto statusOfBoth = [&] {
        const PreferenceStatus fromReader = reader.readInteger(kBrowserExtensionPortKey).status;
        EXPECT_EQ(QSettingsPreferencesStore().readInteger(kBrowserExtensionPortKey).status, fromReader);
        return fromReader;
    };

    EXPECT_EQ(statusOfBoth(), PreferenceStatus::StoreMissing);

    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Marlo Software Systems Pvt Ltd",
                       "Ovelin");
    settings.setValue("ALWAYS_SAVE_TO_VAULT", "v");
    settings.sync();
    EXPECT_EQ(statusOfBoth(), PreferenceStatus::GroupMissing);

    settings.setValue("Browser/enableBrowserExtension", false);
    settings.sync();
    EXPECT_EQ(statusOfBoth(), PreferenceStatus::ValueMissing);

    settings.setValue(kPortKey, 10392);
    settings.sync();
    EXPECT_EQ(statusOfBoth(), PreferenceStatus::Found);

    settings.remove(kPortKey);
    settings.sync();
    EXPECT_EQ(statusOfBoth(), PreferenceStatus::ValueMissing);
}

} // namespace
} // namespace Ovelin
