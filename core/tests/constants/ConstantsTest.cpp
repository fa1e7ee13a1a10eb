#include "constants/CacheableEvents.h"
#include "constants/FieldTypes.h"
#include "constants/LegacyFieldTypes.h"
#include "constants/SharedConstants.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

namespace Ovelin {
namespace {

TEST(FieldTypesTest, ListIsExactAndMembershipIsByteForByte) {
    ASSERT_EQ(fieldTypeNames.size(), 23u);
    EXPECT_EQ(fieldTypeNames.front(), "text");
    EXPECT_EQ(fieldTypeNames[10], "apppackage");
    EXPECT_EQ(fieldTypeNames[13], "totp");
    EXPECT_EQ(fieldTypeNames.back(), "ccValidfrom");
    EXPECT_EQ(std::set<std::string_view>(fieldTypeNames.begin(), fieldTypeNames.end()).size(), 23u);
    int cardTypes = 0;
    for (std::string_view name : fieldTypeNames) {
        EXPECT_TRUE(isFieldType(name));
        cardTypes += name.substr(0, 2) == "cc";
    }
    EXPECT_EQ(cardTypes, 9);

    for (const char* refused : {"", "Text", "PASSWORD", " text", "text ", "ccTxnPassword", "ccValidFrom",
                                "ccCVC", "appPackage", "separator", "note"})
        EXPECT_FALSE(isFieldType(refused)) << refused;
    for (const char* accepted : {"ccTxnpassword", "ccValidfrom", "ccCvc", "apppackage", "multiline", "none"})
        EXPECT_TRUE(isFieldType(accepted)) << accepted;
}

TEST(LegacyFieldTypesTest, CodesAndCardTypes) {
    ASSERT_EQ(legacyFieldTypeNames.size(), 12u);
    EXPECT_EQ(legacyFieldTypeNames.at(0), "text");
    EXPECT_EQ(legacyFieldTypeNames.at(8), "separator");
    EXPECT_EQ(legacyFieldTypeNames.at(9), "note");
    EXPECT_EQ(legacyFieldTypeNames.at(11), "username");
    EXPECT_THROW(legacyFieldTypeNames.at(12), std::out_of_range);
    EXPECT_THROW(legacyFieldTypeNames.at(static_cast<std::size_t>(-1)), std::out_of_range);
    // Every code except the two older-only types names a current field type.
    for (std::size_t code = 0; code < legacyFieldTypeNames.size(); ++code)
        EXPECT_EQ(isFieldType(legacyFieldTypeNames[code]), code != 8 && code != 9) << code;

    EXPECT_EQ(legacyCardFieldTypes.size(), 8u);
    EXPECT_EQ(convertLegacyCardFieldType("cardtype_options"), "ccType");
    EXPECT_EQ(convertLegacyCardFieldType("txn_password"), "ccTxnpassword");
    EXPECT_EQ(convertLegacyCardFieldType("Card_Number"), "Card_Number");
    EXPECT_EQ(convertLegacyCardFieldType("text"), "text");
    for (const auto& [older, current] : legacyCardFieldTypes) {
        EXPECT_TRUE(isFieldType(current)) << older;
        EXPECT_NE(current, "ccValidfrom");
    }
}

TEST(CacheableEventsTest, ExactNamesOnly) {
    EXPECT_EQ(cacheableEventNames.size(), 6u);
    for (const char* name : {"app_unlocked", "app_unlock_failed", "multiple_failed_unlock_attempts",
                             "incorrect_password_restore", "restore_failed", "restored"})
        EXPECT_TRUE(isCacheableEventName(name)) << name;
    for (const char* name : {"Restored", "restored ", "", "field_copied"})
        EXPECT_FALSE(isCacheableEventName(name)) << name;
}

TEST(SharedConstantsTest, FirefoxOriginAndLocalAddresses) {
    EXPECT_TRUE(isFirefoxExtensionOrigin("moz-extension://"));
    EXPECT_TRUE(isFirefoxExtensionOrigin("moz-extension://0f1e-22/popup.html"));
    EXPECT_FALSE(isFirefoxExtensionOrigin("MOZ-EXTENSION://abc"));
    EXPECT_FALSE(isFirefoxExtensionOrigin("moz-extension:/"));
    EXPECT_FALSE(isFirefoxExtensionOrigin("chrome-extension://abc"));

    EXPECT_EQ(localHttpAddresses.count("http://127.0.0.1"), 1u);
    for (const char* other :
         {"http://127.0.0.1:8080", "http://127.0.0.1/", "http://127.0.0.1/x", "https://127.0.0.1"})
        EXPECT_EQ(localHttpAddresses.count(other), 0u) << other;

    EXPECT_EQ(sampleItemUuids.size(), 5u);
    EXPECT_EQ(sampleItemUuids.count("9f76e892-411c-43d9-a6f1-24287a498027"), 1u);
    EXPECT_EQ(sampleItemUuids.count("9F76E892-411C-43D9-A6F1-24287A498027"), 0u);

    EXPECT_EQ(legacyDatabaseSignature, "TarnvexDb");
    EXPECT_NE(legacyDatabaseSignature, "tarnvexDb");
}

TEST(SharedConstantsTest, ReminderStages) {
    EXPECT_EQ(reminderStageDays.at(0), 0);
    EXPECT_EQ(reminderStageDays.at(1), 1);
    EXPECT_EQ(reminderStageDays.at(2), 15);
    EXPECT_EQ(reminderStageDays.at(3), 30);
    EXPECT_THROW(reminderStageDays.at(4), std::out_of_range);
    EXPECT_THROW(reminderStageDays.at(-1), std::out_of_range);
}

TEST(SharedConstantsTest, WebdavMethodConversions) {
    const struct {
        int position;
        const char* text;
    } toText[] = {{0, "2"}, {1, "64"}, {2, "1"}, {3, "-17"}, {4, "2"}, {-1, "2"}};
    for (const auto& c : toText)
        EXPECT_EQ(webdavAuthTypeToText(c.position), c.text) << c.position;

    const struct {
        const char* text;
        int position;
    } toPosition[] = {{"2", 0}, {"64", 1}, {"1", 2}, {"-17", 3}, {"0", 3}, {"", 3}, {"basic", 3}};
    for (const auto& c : toPosition)
        EXPECT_EQ(webdavAuthTypeFromText(c.text), c.position) << c.text;

    for (int position = 0; position < 4; ++position)
        EXPECT_EQ(webdavAuthTypeFromText(webdavAuthTypeToText(position)), position);
}

} // namespace
} // namespace Ovelin
