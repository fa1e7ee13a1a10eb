#include "security/SecureMemory.h"
#include "security/SecureJson.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

using namespace Ovelin;
using SecureMemory::ByteArray;

namespace {

// What the release hook saw: the block's bytes right after the wipe.
struct Released {
    const void* block = nullptr;
    std::uint64_t size = 0;
    bool pinned = false;
    bool allZero = false;
};
std::vector<Released>* g_released = nullptr;

void recordRelease(const unsigned char* block, std::uint64_t size, bool pinned) {
    if (!g_released)
        return;
    bool zero = true;
    for (std::uint64_t i = 0; i < size; ++i)
        zero = zero && block[i] == 0;
    g_released->push_back({block, size, pinned, zero});
}

class SecureMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_released = &released;
        SecureMemory::setReleaseObserver(recordRelease);
    }
    void TearDown() override {
        SecureMemory::setReleaseObserver(nullptr);
        g_released = nullptr;
    }
    const Released* find(const void* block) const {
        for (const auto& r : released)
            if (r.block == block)
                return &r;
        return nullptr;
    }
    std::vector<Released> released;
};

TEST_F(SecureMemoryTest, ReleaseWipesTheWholeRecordedBlockEvenWhenOnlyPartWasUsed) {
    for (bool pin : {false, true}) {
        auto* block = static_cast<unsigned char*>(SecureMemory::allocate(100, pin));
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ(0, block[i]) << "blocks come zeroed";
        EXPECT_TRUE(SecureMemory::blockInfo(block).recorded);
        EXPECT_EQ(100u, SecureMemory::blockInfo(block).size);
        std::memset(block, 0xAB, 10);
        block[99] = 0xCD;
        SecureMemory::free(block);
        const Released* r = find(block);
        ASSERT_NE(nullptr, r);
        EXPECT_EQ(100u, r->size);
        EXPECT_EQ(pin, r->pinned);
        EXPECT_TRUE(r->allZero);
        released.clear();
    }
}

TEST_F(SecureMemoryTest, ZeroSizeThrowsAndNullOrPlainBlocksAreFreedQuietly) {
    const std::size_t before = SecureMemory::liveBlockCount();
    EXPECT_THROW(
        {
            try {
                SecureMemory::allocate(0, false);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ("Unable to allocate memory", e.what());
                throw;
            }
        },
        std::runtime_error);
    EXPECT_EQ(before, SecureMemory::liveBlockCount());
    SecureMemory::free(nullptr);
    void* plain = std::malloc(32);
    SecureMemory::free(plain); // not recorded: freed without the hook
    EXPECT_TRUE(released.empty());
}

TEST_F(SecureMemoryTest, SecureStringsLiveInRecordedBlocksAndWipeOnRegrowth) {
    auto s = SecureMemory::makeSecureString(nullptr);
    EXPECT_TRUE(s->empty());
    EXPECT_EQ(79u, s->capacity());
    const void* firstBuffer = s->data();
    EXPECT_EQ(81u, SecureMemory::blockInfo(firstBuffer).size);

    s->assign("short secret");
    EXPECT_EQ(firstBuffer, s->data()) << "short texts stay in the secure buffer";
    s->assign(std::string(80, 'x').c_str());
    EXPECT_NE(firstBuffer, s->data());
    const Released* old = find(firstBuffer);
    ASSERT_NE(nullptr, old);
    EXPECT_TRUE(old->allZero);
    EXPECT_TRUE(SecureMemory::blockInfo(s->data()).recorded);

    auto w = SecureMemory::makeSecureWString(u"pin");
    EXPECT_EQ(71u, w->capacity());
    EXPECT_EQ(145u, SecureMemory::blockInfo(w->data()).size);

    auto shared = SecureMemory::makeSharedSecureString("abc");
    EXPECT_EQ("abc", std::string(shared->c_str()));
    EXPECT_TRUE(SecureMemory::blockInfo(shared->data()).recorded);
}

TEST_F(SecureMemoryTest, SecureJsonKeepsKeysAndStringsInSecureBlocks) {
    secure_json value = secure_json::parse(R"({"password":"a value longer than inline storage"})");
    const auto& text = value["password"].get_ref<const secure_string&>();
    EXPECT_TRUE(SecureMemory::blockInfo(text.data()).recorded);
    const void* buffer = text.data();
    value = nullptr;
    const Released* r = find(buffer);
    ASSERT_NE(nullptr, r);
    EXPECT_TRUE(r->allZero);
}

TEST_F(SecureMemoryTest, ByteArrayConstructionConcatAndText) {
    ByteArray abc("abc", -1, false);
    EXPECT_EQ(3, abc.length);
    EXPECT_EQ(4u, SecureMemory::blockInfo(abc.data).size);

    ByteArray a(nullptr, 32, false);
    ByteArray b(nullptr, 16, false);
    std::memset(a.data, 1, 32);
    std::memset(b.data, 2, 16);
    auto joined = ByteArray::concat(&a, &b);
    ASSERT_TRUE(joined);
    EXPECT_EQ(48, joined->length);
    EXPECT_EQ(1, joined->data[31]);
    EXPECT_EQ(2, joined->data[32]);
    EXPECT_EQ(0, joined->data[48]);
    EXPECT_TRUE(SecureMemory::blockInfo(joined->data).pinned);
    ByteArray empty(nullptr, 0, false);
    EXPECT_EQ(nullptr, ByteArray::concat(&a, &empty));
    EXPECT_EQ(nullptr, ByteArray::concat(nullptr, &b));

    const unsigned char withZero[] = {0x61, 0x62, 0x00, 0x63, 0x64};
    ByteArray z(withZero, 5, false);
    EXPECT_EQ("ab", std::string(ByteArray::toSecureString(&z).c_str()));
    EXPECT_TRUE(ByteArray::toSecureString(&empty).empty());

    const std::string embedded("x\0y", 3);
    EXPECT_EQ(3, ByteArray::fromString(embedded)->length);
}

TEST(SecureStringConversion, Utf8AndUtf16RoundTripTable) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    };
    const Case cases[] = {
        {"\xC3\xA9", u"\u00E9"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"plain", u"plain"},
        {"", u""},
    };
    for (const Case& c : cases) {
        auto wide = SecureMemory::toSecureWString(SecureMemory::makeSecureString(c.utf8.c_str()));
        EXPECT_EQ(c.utf16, std::u16string(wide->data(), wide->size())) << c.utf8;
        auto back = SecureMemory::toUtf8SecureString(SecureMemory::makeSecureWString(c.utf16.c_str()));
        EXPECT_EQ(c.utf8, std::string(back->c_str())) << c.utf8;
    }
    // Stray continuation bytes and a sequence cut off by the end become Latin-1 units.
    auto stray = SecureMemory::toSecureWString(SecureMemory::makeSecureString("\x80"));
    EXPECT_EQ(u"\u0080", std::u16string(stray->data(), stray->size()));
    auto cut = SecureMemory::toSecureWString(SecureMemory::makeSecureString("a\xE2\x82"));
    ASSERT_EQ(3u, cut->size());
    EXPECT_EQ(u'a', (*cut)[0]);
}

TEST(CheckedMath, OverflowThrowsWithItsMessage) {
    std::uint64_t out = 0;
    EXPECT_THROW(checkedMultiply(UINT64_MAX, 2, out), std::runtime_error);
    EXPECT_EQ(UINT64_MAX, out);
    EXPECT_THROW(checkedAdd(UINT64_MAX, 1, out), std::runtime_error);
    secure_allocator<std::uint64_t> alloc;
    EXPECT_THROW(alloc.allocate(SIZE_MAX / 4), std::runtime_error);
}

} // namespace
