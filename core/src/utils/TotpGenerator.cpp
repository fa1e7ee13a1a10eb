#include "utils/TotpGenerator.h"

#include "url/Url.h"
#include "utils/DateUtils.h"
#include "utils/StringUtils.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace Ovelin {

namespace {

constexpr std::size_t kKeyBufferSize = 500;

struct TotpParameters {
    std::string secret;
    std::string algorithm = "SHA1";
    int digits = 6;
    std::int32_t period = 30;
};

// Leading decimal number of a text; -1 when it does not start with a digit.
long long leadingNumber(const std::string& text) {
    long long value = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > 1000000000LL) {
            return -1;
        }
    }
    return i == 0 ? -1 : value;
}

void normalise(std::string& text) {
    text = StringUtils::removeWhitespace(text);
    std::erase_if(text, [](char c) { return c == ' ' || static_cast<unsigned char>(c) >= 0x80; });
}

TotpParameters readParameters(const std::string& text) {
    TotpParameters params;
    params.secret = text;
    Url url(text);
    if (url.scheme().empty()) {
        return params;
    }
    bool seenSecret = false, seenAlgorithm = false, seenDigits = false, seenPeriod = false;
    for (const auto& [key, value] : url.query()) {
        if (key == "secret" && !seenSecret) {
            seenSecret = true;
            if (!value.empty()) {
                params.secret = std::string(value.c_str());
            }
        } else if (key == "algorithm" && !seenAlgorithm) {
            seenAlgorithm = true;
            if (!value.empty()) {
                params.algorithm = value;
            }
        } else if (key == "digits" && !seenDigits) {
            seenDigits = true;
            long long digits = leadingNumber(value);
            if (digits == 7 || digits == 8) {
                params.digits = static_cast<int>(digits);
            }
        } else if (key == "period" && !seenPeriod) {
            seenPeriod = true;
            long long period = leadingNumber(value);
            if (period >= 2 && period <= 600) {
                params.period = static_cast<std::int32_t>(period);
            }
        }
    }
    return params;
}

} // namespace

TotpCode TotpGenerator::generateCode(std::string& text, bool next) {
    return generateCode(text, next, currentTimeSeconds());
}

TotpCode TotpGenerator::generateCode(std::string& text, bool next, std::uint64_t nowSeconds) {
    normalise(text);
    TotpParameters params;
    try {
        params = readParameters(text);
    } catch (const Url::parse_error&) {
        // A value that is neither a valid URI nor a path (for example one with a stray
        // "%") has no code; it must not abort the command that asked for one.
        return TotpCode{std::string(), params.period};
    }

    const EVP_MD* digest = EVP_sha1();
    int macLength = 20;
    if (params.algorithm == "SHA256") {
        digest = EVP_sha256();
        macLength = 32;
    } else if (params.algorithm == "SHA512") {
        digest = EVP_sha512();
        macLength = 64;
    }

    auto counter =
        static_cast<std::uint32_t>(nowSeconds / static_cast<std::uint64_t>(params.period) + (next ? 1 : 0));
    std::erase(params.secret, '=');
    std::uint32_t modulus = 1000000;
    for (int i = 6; i < params.digits; ++i) {
        modulus *= 10;
    }

    TotpCode result{std::string(), params.period};
    std::int32_t value = computeHotp(params.secret, counter, modulus, digest, macLength);
    if (value < 0) {
        return result;
    }
    result.code = std::to_string(value);
    if (result.code.size() < static_cast<std::size_t>(params.digits)) {
        result.code.insert(0, params.digits - result.code.size(), '0');
    }
    return result;
}

nlohmann::json TotpGenerator::generateCodePair(const std::string& text) {
    return generateCodePair(text, currentTimeSeconds());
}

nlohmann::json TotpGenerator::generateCodePair(const std::string& text, std::uint64_t nowSeconds) {
    std::string currentText = text;
    std::string nextText = text;
    TotpCode current = generateCode(currentText, false, nowSeconds);
    TotpCode following = generateCode(nextText, true, nowSeconds);
    std::uint64_t periodStart = nowSeconds - nowSeconds % static_cast<std::uint64_t>(current.period);
    return nlohmann::json{
        {"totp_1", current.code},
        {"period_1", current.period},
        {"totp_1_valid", periodStart + static_cast<std::uint64_t>(current.period)},
        {"totp_2", following.code},
        {"period_2", following.period},
        {"totp_2_valid", periodStart + 2 * static_cast<std::uint64_t>(following.period)},
    };
}

std::int32_t TotpGenerator::computeHotp(const std::string& secret, std::uint32_t counter,
                                        std::uint32_t modulus, const EVP_MD* digest, int macLength) {
    std::size_t keySize = ((secret.size() + 7) / 8) * 5;
    if (keySize == 0 || keySize > kKeyBufferSize || modulus == 0) {
        return -1;
    }
    std::array<unsigned char, kKeyBufferSize> key{};
    int keyLength = decodeBase32(secret.c_str(), key.data(), static_cast<int>(keySize));
    if (keyLength < 1) {
        OPENSSL_cleanse(key.data(), key.size());
        return -1;
    }

    std::array<unsigned char, 8> message{};
    for (int i = 7; i >= 4; --i) {
        message[i] = static_cast<unsigned char>(counter & 0xff);
        counter >>= 8;
    }

    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    unsigned int written = 0;
    unsigned char* ok =
        HMAC(digest, key.data(), keyLength, message.data(), message.size(), mac.data(), &written);
    OPENSSL_cleanse(key.data(), key.size());
    if (!ok || written < static_cast<unsigned int>(macLength) || macLength < 20) {
        return -1;
    }

    int offset = mac[macLength - 1] & 0x0f;
    std::uint32_t binary = (static_cast<std::uint32_t>(mac[offset] & 0x7f) << 24) |
                           (static_cast<std::uint32_t>(mac[offset + 1]) << 16) |
                           (static_cast<std::uint32_t>(mac[offset + 2]) << 8) |
                           static_cast<std::uint32_t>(mac[offset + 3]);
    OPENSSL_cleanse(mac.data(), mac.size());
    return static_cast<std::int32_t>(binary % modulus);
}

int TotpGenerator::decodeBase32(const char* text, unsigned char* output, int bufferSize) {
    if (bufferSize <= 0) {
        return 0;
    }
    unsigned int buffer = 0;
    int bitsLeft = 0;
    int count = 0;
    for (const char* p = text; count < bufferSize && *p; ++p) {
        unsigned char ch = static_cast<unsigned char>(*p);
        if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '-') {
            continue;
        }
        if (ch == '0') {
            ch = 'O';
        } else if (ch == '1') {
            ch = 'L';
        } else if (ch == '8') {
            ch = 'B';
        }
        unsigned int value;
        if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) {
            value = (ch & 0x1f) - 1;
        } else if (ch >= '2' && ch <= '7') {
            value = ch - '2' + 26;
        } else {
            return -1;
        }
        buffer = (buffer << 5) | value;
        bitsLeft += 5;
        if (bitsLeft >= 8) {
            output[count++] = static_cast<unsigned char>(buffer >> (bitsLeft - 8));
            bitsLeft -= 8;
        }
    }
    if (count < bufferSize) {
        output[count] = 0;
    }
    return count;
}

} // namespace Ovelin
