#include "security/CheckedMath.h"
#include "security/SecureMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

using namespace Ovelin;

namespace {

constexpr std::uint64_t kAllOnes = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t k2to32 = std::uint64_t{1} << 32;

struct SizeCase {
    const char* name;
    bool multiply;
    std::uint64_t a;
    std::uint64_t b;
    std::uint64_t expected;
    const char* error; // null: no overflow
};

const SizeCase kCases[] = {
    {"add at the top", false, kAllOnes, 0, kAllOnes, nullptr},
    {"add one past the top", false, kAllOnes, 1, kAllOnes, "Overflow occured while adding."},
    {"add two halves past the top", false, kAllOnes / 2 + 1, kAllOnes / 2 + 1, kAllOnes,
     "Overflow occured while adding."},
    {"add small", false, 41, 1, 42, nullptr},
    {"multiply by zero", true, 0, kAllOnes, 0, nullptr},
    {"multiply just fits", true, k2to32, k2to32 - 1, kAllOnes - (k2to32 - 1), nullptr},
    {"multiply one past", true, k2to32, k2to32, kAllOnes, "Overflow occured while multiplying."},
    {"multiply high half only", true, kAllOnes, 2, kAllOnes, "Overflow occured while multiplying."},
};

} // namespace

TEST(CheckedSizeTest, ResultsAndOverflowsTable) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::uint64_t out = 12345;
        std::string message;
        try {
            if (c.multiply)
                checkedMultiply(c.a, c.b, out);
            else
                checkedAdd(c.a, c.b, out);
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
        EXPECT_EQ(message, c.error ? c.error : "");
        // A caller that catches the error still sees all ones, never a wrapped size.
        EXPECT_EQ(out, c.expected);
    }
}

TEST(CheckedSizeTest, ByteArrayCopiesIntoAZeroTerminatedBlock) {
    SecureMemory::ByteArray text("abc", -1, false);
    EXPECT_EQ(text.length, 3);
    EXPECT_EQ(SecureMemory::blockInfo(text.data).size, 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.data)), "abc");
    EXPECT_EQ(text.data[3], 0);

    SecureMemory::ByteArray empty("ignored", 0, false);
    EXPECT_EQ(empty.length, 0);
    EXPECT_EQ(SecureMemory::blockInfo(empty.data).size, 1u);
    EXPECT_EQ(empty.data[0], 0);

    const unsigned char raw[] = {0xff, 0x00, 0x7f};
    SecureMemory::ByteArray bytes(raw, 3, true);
    EXPECT_EQ(bytes.toString(), std::string("\xff\x00\x7f", 3));
    EXPECT_TRUE(SecureMemory::blockInfo(bytes.data).pinned);
    EXPECT_EQ(bytes.data[3], 0);
}
