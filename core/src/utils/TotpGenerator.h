#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>
#include <openssl/types.h>

namespace Ovelin {

// One computed one-time code: decimal digits left-padded with "0" to the configured
// length (empty when no code could be computed), and the period in seconds used.
struct TotpCode {
    std::string code;
    std::int32_t period = 30;
};

// Time-based one-time passwords over HMAC-SHA1/256/512. The text is either a bare base32
// secret or an "otpauth" URI whose query may carry secret, algorithm, digits and period.
// Nothing is cached: every call reads the clock and recomputes.
class TotpGenerator {
public:
    // `text` is normalised in place (white space and non-ASCII bytes removed).
    static TotpCode generateCode(std::string& text, bool next);
    // The same at a given Unix second: the clock seam for callers that already read it.
    static TotpCode generateCode(std::string& text, bool next, std::uint64_t nowSeconds);

    // {"totp_1", "period_1", "totp_1_valid", "totp_2", "period_2", "totp_2_valid"}:
    // the current and the next code with the Unix seconds at which each expires.
    static nlohmann::json generateCodePair(const std::string& text);
    static nlohmann::json generateCodePair(const std::string& text, std::uint64_t nowSeconds);

    // HOTP value in 0 .. modulus-1 of the base32 secret at the counter, or -1 when the
    // secret is empty, longer than 800 characters or not base32.
    static std::int32_t computeHotp(const std::string& secret, std::uint32_t counter, std::uint32_t modulus,
                                    const EVP_MD* digest, int macLength);

    // Lenient base32 for hand-typed secrets: case-insensitive, blanks, tabs, line breaks
    // and "-" skipped, "0"/"1"/"8" read as "O"/"L"/"B". Returns the bytes written (a zero
    // byte follows them when there is room), or -1 at a byte outside the alphabet.
    static int decodeBase32(const char* text, unsigned char* output, int bufferSize);
};

} // namespace Ovelin
