#include "events/PasskeyRequestTimeout.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace Ovelin;

namespace {

TEST(PasskeyRequestTimeoutTest, TimeoutBecomesAnUnsignedNumber) {
    struct Case {
        nlohmann::json timeout; // discarded: no member
        std::uint64_t expected;
    };
    const std::uint64_t two32 = std::uint64_t{1} << 32;
    const Case cases[] = {
        {nlohmann::json::value_t::discarded, 300000},
        {60000, 60000},
        {"120000", 120000},
        {"2500ms", 2500},
        {"", 0},
        {"abc", 0},
        {"+5", 0},
        {" 5", 0},
        {"99999999999999999999", 0},
        {2500.9, 2500},
        {-2500.9, static_cast<std::uint64_t>(-2500)},
        {-1, UINT64_MAX},
        {std::int64_t{5000000000}, 5000000000ULL - two32},
        {std::int64_t{3000000000}, UINT64_MAX - (two32 - 3000000000ULL) + 1},
        {true, 300000},
        {nullptr, 300000},
        {nlohmann::json::array({1}), 300000},
        {nlohmann::json::object(), 300000},
    };
    for (const Case& c : cases) {
        nlohmann::json request = {{"rp", {{"id", "example.org"}}}, {"user", {{"name", "ann"}}}};
        if (!c.timeout.is_discarded())
            request["timeout"] = c.timeout;
        const nlohmann::json result = normalizeRequestTimeout(request);
        ASSERT_TRUE(result["timeout"].is_number_unsigned()) << c.timeout.dump();
        EXPECT_EQ(c.expected, result["timeout"].get<std::uint64_t>()) << c.timeout.dump();
        EXPECT_EQ(request["rp"], result["rp"]);
        EXPECT_EQ(request["user"], result["user"]);
        EXPECT_EQ(3u, result.size());
    }
}

TEST(PasskeyRequestTimeoutTest, RequestThatIsNotAnObject) {
    EXPECT_EQ((nlohmann::json{{"timeout", 300000u}}), normalizeRequestTimeout(nullptr));
    EXPECT_THROW(normalizeRequestTimeout(nlohmann::json::array()), nlohmann::json::type_error);
    EXPECT_THROW(normalizeRequestTimeout("text"), nlohmann::json::type_error);
}

} // namespace
