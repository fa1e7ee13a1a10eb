#include "utils/TotpGenerator.h"

#include "utils/DateUtils.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

using namespace Ovelin;

namespace {

const std::string kSha1Seed = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
const std::string kSha256Seed = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA";
const std::string kSha512Seed =
    "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNA";
const std::string kSecret = "JBSWY3DPEHPK3PXP";

std::string codeAt(std::string text, std::uint64_t now, bool next = false) {
    return TotpGenerator::generateCode(text, next, now).code;
}

struct RfcVector {
    std::uint64_t time;
    const char* algorithm;
    const std::string* seed;
    const char* code;
};

TEST(TotpGeneratorTest, MatchesTheRfc6238TestVectors) {
    const RfcVector vectors[] = {
        {59, "SHA1", &kSha1Seed, "94287082"},
        {59, "SHA256", &kSha256Seed, "46119246"},
        {59, "SHA512", &kSha512Seed, "90693936"},
        {1111111109, "SHA1", &kSha1Seed, "07081804"},
        {1111111109, "SHA256", &kSha256Seed, "68084774"},
        {1111111109, "SHA512", &kSha512Seed, "25091201"},
        {1111111111, "SHA1", &kSha1Seed, "14050471"},
        {1111111111, "SHA256", &kSha256Seed, "67062674"},
        {1111111111, "SHA512", &kSha512Seed, "99943326"},
        {1234567890, "SHA1", &kSha1Seed, "89005924"},
        {1234567890, "SHA256", &kSha256Seed, "91819424"},
        {1234567890, "SHA512", &kSha512Seed, "93441116"},
        {2000000000, "SHA1", &kSha1Seed, "69279037"},
        {2000000000, "SHA256", &kSha256Seed, "90698825"},
        {2000000000, "SHA512", &kSha512Seed, "38618901"},
        {20000000000ULL, "SHA1", &kSha1Seed, "65353130"},
        {20000000000ULL, "SHA256", &kSha256Seed, "77737706"},
        {20000000000ULL, "SHA512", &kSha512Seed, "47863826"},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(std::string(v.algorithm) + " at " + std::to_string(v.time));
        std::string uri = "otpauth://totp/ACME:alice?secret=" + *v.seed + "&algorithm=" + v.algorithm +
                          "&digits=8&period=30&issuer=ACME";
        TotpCode code = TotpGenerator::generateCode(uri, false, v.time);
        EXPECT_EQ(code.code, v.code);
        EXPECT_EQ(code.period, 30);
    }
}

TEST(TotpGeneratorTest, HandTypedSecretsReadLikeTheCanonicalForm) {
    const std::uint64_t now = 1000;
    const std::string expected = codeAt(kSecret, now);
    ASSERT_EQ(expected, "475209");
    for (const std::string typed :
         {"jbswy3dpehpk3pxp", "JBSW Y3DP EHPK 3PXP", "JBSW-Y3DP-EHPK-3PXP",
          "JBSWY3DPEHPK3PXP====", "\tJBSW\nY3DP\r\nEHPK 3PXP\n", "JBSWY3DP\xc3\xa9HPK3PXP"}) {
        SCOPED_TRACE(typed);
        // The last one loses its non-ASCII letter and so is a different secret.
        if (typed.find('\xc3') != std::string::npos) {
            EXPECT_NE(codeAt(typed, now), "");
        } else {
            EXPECT_EQ(codeAt(typed, now), expected);
        }
    }
    // "0", "1" and "8" are read as the letters they are mistaken for.
    EXPECT_EQ(codeAt("018AAAAA", now), codeAt("OLBAAAAA", now));
}

TEST(TotpGeneratorTest, SecretsWithoutACodeGiveAnEmptyCodeAndThePeriod) {
    const std::string tooLong(801, 'A');
    for (const std::string bad : {"", "JBSWY3DPEHPK3PX9", "JBSW=Y3DP!", "====", tooLong.c_str()}) {
        SCOPED_TRACE(bad);
        std::string text = bad;
        TotpCode code = TotpGenerator::generateCode(text, false, 1000);
        EXPECT_EQ(code.code, "");
        EXPECT_EQ(code.period, 30);
    }
    EXPECT_NE(codeAt(std::string(800, 'A'), 1000), "");
}

TEST(TotpGeneratorTest, TextTheUriParserRejectsGivesAnEmptyCodeInsteadOfThrowing) {
    // Longer than any address the parser accepts.
    std::string huge(80001, 'A');
    TotpCode code;
    EXPECT_NO_THROW(code = TotpGenerator::generateCode(huge, false, 1000));
    EXPECT_EQ(code.code, "");
    EXPECT_EQ(code.period, 30);

    std::string badEscape = "otpauth://totp/x?secret=" + kSecret + "%zz";
    EXPECT_NO_THROW(TotpGenerator::generateCode(badEscape, false, 1000));
    nlohmann::json pair;
    EXPECT_NO_THROW(pair = TotpGenerator::generateCodePair(std::string(80001, 'A'), 1000));
    EXPECT_EQ(pair["totp_1"], "");
}

TEST(TotpGeneratorTest, UriParametersAndTheirFallbacks) {
    struct Case {
        std::string query;
        std::size_t digits;
        std::int32_t period;
        std::string code; // at 1000 s, empty: only the length is checked
    };
    const Case cases[] = {
        {"secret=" + kSecret + "&algorithm=SHA512&digits=8&period=60", 8, 60, "81501444"},
        {"secret=" + kSecret + "&algorithm=sha512&digits=8&period=60", 8, 60, "28198981"}, // SHA-1
        {"secret=" + kSecret + "&period=1", 6, 30, "475209"},
        {"secret=" + kSecret + "&period=601", 6, 30, "475209"},
        {"secret=" + kSecret + "&period=300", 6, 300, "143627"},
        {"secret=" + kSecret + "&digits=10", 6, 30, "475209"},
        {"secret=" + kSecret + "&digits=7", 7, 30, ""},
        {"secret=" + kSecret + "&secret=AAAA&period=&digits=", 6, 30, "475209"}, // first entry counts
        {"Secret=" + kSecret + "&period=45", 0, 45, ""}, // no "secret": the whole URI is the secret
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        std::string uri = "otpauth://totp/Example:alice?" + c.query;
        TotpCode code = TotpGenerator::generateCode(uri, false, 1000);
        EXPECT_EQ(code.period, c.period);
        EXPECT_EQ(code.code.size(), c.digits);
        if (!c.code.empty()) {
            EXPECT_EQ(code.code, c.code);
        }
    }
}

TEST(TotpGeneratorTest, NextCodeAndCodePairFollowThePeriod) {
    EXPECT_EQ(codeAt(kSecret, 1000, true), codeAt(kSecret, 1030));
    EXPECT_EQ(codeAt(kSecret, 1000, true), "992976");

    nlohmann::json pair = TotpGenerator::generateCodePair(kSecret, 1000);
    EXPECT_EQ(pair["totp_1"], "475209");
    EXPECT_EQ(pair["totp_2"], "992976");
    EXPECT_EQ(pair["period_1"], 30);
    EXPECT_EQ(pair["period_2"], 30);
    EXPECT_EQ(pair["totp_1_valid"], 1020u);
    EXPECT_EQ(pair["totp_2_valid"], 1050u);

    // With the live clock the current code expires within one period.
    nlohmann::json live =
        TotpGenerator::generateCodePair("otpauth://totp/x?secret=" + kSecret + "&period=600");
    const std::uint64_t now = currentTimeSeconds();
    const auto valid = live["totp_1_valid"].get<std::uint64_t>();
    EXPECT_GT(valid, now - 1); // the clock may tick between the two reads
    EXPECT_LE(valid, now + 600);
    EXPECT_EQ(live["totp_2_valid"].get<std::uint64_t>(), valid + 600);
}

TEST(TotpGeneratorTest, GenerateCodeNormalisesTheTextInPlace) {
    std::string text = " jbsw y3dp\t\xc3\xa9hpk\n";
    TotpGenerator::generateCode(text, false, 0);
    EXPECT_EQ(text, "jbswy3dphpk");
}

TEST(TotpGeneratorTest, DecodeBase32BoundsAndTerminator) {
    unsigned char out[8];
    std::fill(std::begin(out), std::end(out), 0xff);
    EXPECT_EQ(TotpGenerator::decodeBase32("MZXW6", out, 0), 0);
    EXPECT_EQ(TotpGenerator::decodeBase32("MZXW6", out, sizeof out), 3); // "foo"
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), std::string("foo\0", 4));
    EXPECT_EQ(TotpGenerator::decodeBase32("MZXW6YTBOI", out, 2), 2); // stops when full
    EXPECT_EQ(TotpGenerator::decodeBase32("MZ=W6", out, sizeof out), -1);
    EXPECT_EQ(TotpGenerator::computeHotp("", 1, 1000000, EVP_sha1(), 20), -1);
    EXPECT_EQ(TotpGenerator::computeHotp("A", 1, 1000000, EVP_sha1(), 20), -1); // decodes to no byte
}

} // namespace
