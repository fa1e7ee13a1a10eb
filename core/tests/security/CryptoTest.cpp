#include "security/Crypto.h"
#include "support/TestDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <cstring>
#include <stdexcept>

using namespace Ovelin;
using SecureMemory::ByteArray;

namespace {

const char* kUuid = "0123456789abcdef0123456789abcdef";
const char* kUuidGrouped = "01234567-89ab-cdef-0123-456789abcdef";

std::unique_ptr<ByteArray> keyBlob(std::int32_t length = 44) {
    auto key = std::make_unique<ByteArray>(nullptr, length, false);
    for (int i = 0; i < length; ++i)
        key->data[i] = static_cast<unsigned char>(i * 7 + 3);
    return key;
}

TEST(Crypto, SealsAndOpensUnderKeyBlobWithAdditionalDataRule) {
    auto key = keyBlob();
    auto sealed = Crypto::encrypt("hello", 5, key->data, 44, kUuid);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(21, sealed->length);

    auto opened = Crypto::decrypt(sealed->data, sealed->length, key->data, 44, kUuidGrouped, false);
    ASSERT_TRUE(opened);
    EXPECT_EQ("hello", opened->toString()) << "grouped and plain hex name the same 16 bytes";

    // Only the first 16 bytes of additional data are authenticated.
    auto longer = Crypto::decrypt(sealed->data, sealed->length, key->data, 44,
                                  "0123456789abcdef0123456789abcdefffff", false);
    EXPECT_EQ(5, longer->length);
    auto other = Crypto::decrypt(sealed->data, sealed->length, key->data, 44,
                                 "f123456789abcdef0123456789abcdef", false);
    ASSERT_TRUE(other);
    EXPECT_EQ(-1, other->length);

    sealed->data[20] ^= 1;
    EXPECT_EQ(-1, Crypto::decrypt(sealed->data, sealed->length, key->data, 44, kUuid, false)->length);
}

TEST(Crypto, RefusesBadInputWithNull) {
    auto key = keyBlob();
    auto wide = keyBlob(60);
    auto shortKey = keyBlob(43);
    EXPECT_EQ(nullptr, Crypto::encrypt("x", 1, shortKey->data, 43, kUuid));
    EXPECT_EQ(nullptr, Crypto::encrypt("x", 0, key->data, 44, kUuid));
    EXPECT_EQ(nullptr, Crypto::encrypt(nullptr, 1, key->data, 44, kUuid));
    EXPECT_EQ(nullptr, Crypto::encrypt("x", 1, key->data, 44, "00112233"));
    EXPECT_EQ(nullptr, Crypto::encrypt("x", 1, key->data, 44, nullptr));

    // A 60-byte blob works and its extra bytes play no part.
    auto sealed = Crypto::encrypt("x", 1, wide->data, 60, kUuid);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(17, sealed->length);
    wide->data[50] ^= 0xFF;
    EXPECT_EQ("x", Crypto::decrypt(sealed->data, 17, wide->data, 60, kUuid, true)->toString());
    EXPECT_EQ(nullptr, Crypto::decrypt(sealed->data, 16, wide->data, 60, kUuid, false));
    EXPECT_EQ(nullptr, Crypto::decrypt(sealed->data, 17, shortKey->data, 43, kUuid, false));
    EXPECT_EQ(nullptr, Crypto::decrypt(sealed->data, 17, wide->data, 60, "abcd", false));

    auto plain = ByteArray::fromString("abc");
    auto viaBytes = Crypto::encryptBytes(plain.get(), key.get(), kUuid);
    EXPECT_EQ("abc", Crypto::decryptBytes(viaBytes.get(), key.get(), kUuid)->toString());
}

TEST(Crypto, KdfBuildsRawKeyTextThatOpensSqlCipherDatabase) {
    std::array<unsigned char, 16> salt{};
    for (int i = 0; i < 16; ++i)
        salt[i] = static_cast<unsigned char>(i);
    auto text = Crypto::kdf("master", 6, nullptr, 0, salt.data(), 1000, true);
    ASSERT_EQ(99, text->length);
    const std::string raw = text->toString();
    EXPECT_EQ("x'", raw.substr(0, 2));
    EXPECT_EQ("000102030405060708090a0b0c0d0e0f'", raw.substr(66));
    EXPECT_EQ(std::string::npos, raw.substr(2, 64).find_first_not_of("0123456789abcdef"));
    EXPECT_TRUE(SecureMemory::blockInfo(text->data).pinned);

    // A keyfile changes the key; the same inputs give the same key.
    auto withFile = Crypto::kdf("master", 6, "file", 4, salt.data(), 1000, true);
    EXPECT_NE(raw, withFile->toString());
    EXPECT_EQ(raw, Crypto::kdf("master", 6, nullptr, 0, salt.data(), 1000, true)->toString());
    EXPECT_NE(raw, Crypto::kdf("master", 6, nullptr, 0, salt.data(), 1000, false)->toString());

    OvelinTest::TestDir dir;
    const std::string path = dir.file("vault.db");
    auto openWith = [&](const std::string& key, const char* sql) {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_key(db, key.data(), static_cast<int>(key.size()));
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return rc;
    };
    ASSERT_EQ(SQLITE_OK, openWith(raw, "CREATE TABLE t(v); INSERT INTO t VALUES(1);"));
    EXPECT_EQ(SQLITE_OK, openWith(raw, "SELECT count(*) FROM t;"));
    EXPECT_EQ(SQLITE_NOTADB, openWith(withFile->toString(), "SELECT count(*) FROM t;"));
}

TEST(Crypto, KdfBadInputGivesEmptyByteArrayNeverAKey) {
    const unsigned char salt[16] = {};
    struct Case {
        const char* password;
        std::size_t passwordLength;
        const char* keyfile;
        std::size_t keyfileLength;
        const unsigned char* salt;
        int iterations;
    } cases[] = {
        {"pw", 2, nullptr, 0, salt, 0},     {"pw", 0, nullptr, 0, salt, 10},
        {"pw", 2, "kf", 0, salt, 10},       {nullptr, 2, nullptr, 0, salt, 10},
        {"pw", 2, nullptr, 0, nullptr, 10}, {"pw", 2, nullptr, 0, salt, -5},
    };
    for (const Case& c : cases) {
        auto out =
            Crypto::kdf(c.password, c.passwordLength, c.keyfile, c.keyfileLength, c.salt, c.iterations, true);
        ASSERT_TRUE(out);
        EXPECT_EQ(0, out->length);
        EXPECT_FALSE(out->hasBytes());
    }
}

TEST(Crypto, DigestsMatchKnownValues) {
    EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d",
              ByteArray::toHex(Crypto::sha1("abc", 3, false).get()));
    EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
              ByteArray::toHex(Crypto::sha256("abc", 3, false).get()));
    auto s512 = Crypto::sha512("abc", 3, true);
    EXPECT_EQ(64, s512->length);
    EXPECT_EQ("ddaf35a193617aba", ByteArray::toHex(s512.get()).substr(0, 16));
    EXPECT_EQ(nullptr, Crypto::sha256(nullptr, 3, false));
    EXPECT_EQ(nullptr, Crypto::sha256("abc", 0, false));
}

TEST(Crypto, RandomNumbers) {
    EXPECT_EQ(32, Crypto::randomBytes(32)->length);
    try {
        Crypto::randomBytes(0);
        FAIL() << "zero length must throw";
    } catch (const std::length_error& e) {
        EXPECT_STREQ("Length:0 passed to RNG", e.what());
    }
    EXPECT_EQ(0u, Crypto::randomBelow(0));
    EXPECT_EQ(0u, Crypto::randomBelow(1));

    // Every residue of a small modulus shows up, and none falls outside.
    std::array<int, 7> seen{};
    for (int i = 0; i < 7000; ++i) {
        const auto v = Crypto::randomBelow(7);
        ASSERT_LT(v, 7u);
        ++seen[v];
    }
    for (int count : seen)
        EXPECT_GT(count, 700);
    // A modulus just above 2^31 is where a plain modulo is most biased:
    // values must still spread over both halves evenly.
    const std::uint32_t n = 0x80000001u;
    int low = 0;
    for (int i = 0; i < 4000; ++i)
        low += Crypto::randomBelow(n) < n / 2 ? 1 : 0;
    EXPECT_GT(low, 1700);
    EXPECT_LT(low, 2300);

    for (int i = 0; i < 50; ++i) {
        const auto v = Crypto::randomInRange(3, 9);
        EXPECT_GE(v, 3u);
        EXPECT_LE(v, 9u);
    }
}

} // namespace
