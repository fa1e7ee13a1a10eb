#include "platform/credentials/fake/FakeCredentialStore.h"
#include "platform/credentials/linux/KeychainCredentialStore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>

namespace Ovelin {
namespace {

// What every credential store must do, run against the fake that other tests rely on.
TEST(CredentialStoreTest, FakeKeepsReplacesAndRemovesValues) {
    FakeCredentialStore store;
    EXPECT_FALSE(store.read("token").has_value());
    ASSERT_TRUE(store.write("token", "first"));
    ASSERT_TRUE(store.write("token", "second"));
    EXPECT_EQ(store.read("token"), "second");
    EXPECT_TRUE(store.remove("token"));
    EXPECT_TRUE(store.remove("token")) << "removing a missing entry is not a failure";
    EXPECT_FALSE(store.read("token").has_value());
}

TEST(CredentialStoreTest, FakeUnavailableStoreFailsEveryCall) {
    FakeCredentialStore store;
    ASSERT_TRUE(store.write("token", "value"));
    store.setAvailable(false);
    EXPECT_FALSE(store.read("token").has_value());
    EXPECT_FALSE(store.write("token", "other"));
    EXPECT_FALSE(store.remove("token"));
    EXPECT_FALSE(store.lastError().empty());
    store.setAvailable(true);
    EXPECT_EQ(store.read("token"), "value");
}

// Without a desktop session bus there is no Secret Service: every call must come back with a clear
// failure instead of hanging or crashing.
TEST(CredentialStoreTest, KeychainWithoutSessionBusReportsFailure) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/ovelin-test-bus", 1);
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    KeychainCredentialStore store("ovelin-test");
    EXPECT_FALSE(store.write("token", "value"));
    EXPECT_FALSE(store.lastError().empty());
    EXPECT_FALSE(store.lastError().find("value") != std::string::npos) << "errors never carry the secret";
    EXPECT_FALSE(store.read("token").has_value());
}

} // namespace
} // namespace Ovelin
