// What code that records preferences may rely on, whichever store it is given:
// the desktop's QSettings store or the fake that its tests use.
#include "TempDir.h"

#include "platform/preferences/IPreferencesStore.h"
#include "platform/preferences/fake/FakePreferencesStore.h"
#include "platform/preferences/linux/QSettingsPreferencesStore.h"

#include <QSettings>
#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace Ovelin {
namespace {

using Testing::TempDir;

template <typename Store> struct StoreFactory;

template <> struct StoreFactory<QSettingsPreferencesStore> {
    TempDir dir;
    std::unique_ptr<QSettingsPreferencesStore> make() {
        return std::make_unique<QSettingsPreferencesStore>((dir.path() / "Ovelin.conf").string());
    }
};

template <> struct StoreFactory<FakePreferencesStore> {
    std::unique_ptr<FakePreferencesStore> make() { return std::make_unique<FakePreferencesStore>(); }
};

template <typename Store> class PreferencesStoreContractTest : public ::testing::Test {
protected:
    StoreFactory<Store> factory;
};

using Stores = ::testing::Types<QSettingsPreferencesStore, FakePreferencesStore>;
TYPED_TEST_SUITE(PreferencesStoreContractTest, Stores);

TYPED_TEST(PreferencesStoreContractTest, WritesReadBackAndMissingEntriesAreToldApart) {
    auto store = this->factory.make();
    ASSERT_TRUE(store->writeInteger("Browser/enableBrowserExtension", 1));
    EXPECT_EQ(store->readInteger("Browser/browserExtensionPort").status, PreferenceStatus::ValueMissing);
    EXPECT_EQ(store->readInteger("Other/browserExtensionPort").status, PreferenceStatus::GroupMissing);

    for (const std::int64_t value :
         {std::int64_t{10391}, std::int64_t{0}, std::numeric_limits<std::int64_t>::min(),
          std::numeric_limits<std::int64_t>::max()}) {
        ASSERT_TRUE(store->writeInteger(kBrowserExtensionPortKey, value));
        const IntegerPreference read = store->readInteger(kBrowserExtensionPortKey);
        ASSERT_TRUE(read.found()) << read.error;
        EXPECT_EQ(read.value, value);
    }
    const IntegerPreference missing = store->readInteger("Browser/nothing");
    EXPECT_FALSE(missing.found());
    EXPECT_FALSE(missing.error.empty());
}

TEST(FakePreferencesStoreTest, FailedWritesStoreNothingAndOddValuesAreNotIntegers) {
    FakePreferencesStore store;
    ASSERT_TRUE(store.writeInteger(kBrowserExtensionPortKey, 10391));
    store.setWritesFail(true);
    EXPECT_FALSE(store.writeInteger(kBrowserExtensionPortKey, 10392));
    EXPECT_EQ(store.readInteger(kBrowserExtensionPortKey).value, 10391);
    EXPECT_EQ(store.writeCount(), 2);

    for (const char* text : {"", "12a", "+5", " 5", "1.5", "99999999999999999999"}) {
        store.setText(kBrowserExtensionPortKey, text);
        EXPECT_EQ(store.readInteger(kBrowserExtensionPortKey).status, PreferenceStatus::NotAnInteger) << text;
    }
}

TEST(QSettingsPreferencesStoreTest, UnwritableFileIsReportedAsAFailedWrite) {
    TempDir dir;
    // A folder stands where the settings file should go, so nothing can be saved there.
    std::filesystem::create_directories(dir.path() / "Ovelin.conf");
    QSettingsPreferencesStore store((dir.path() / "Ovelin.conf").string());
    EXPECT_FALSE(store.writeInteger(kBrowserExtensionPortKey, 10391));
}

} // namespace
} // namespace Ovelin
