#include "events/PasskeyRequestTimeout.h"

#include "utils/StringUtils.h"

#include <cmath>
#include <limits>

namespace Ovelin {

namespace {

constexpr std::int64_t kDefaultTimeout = 300000;

std::int64_t lowSigned32(std::uint64_t bits) {
    return static_cast<std::int64_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(bits)));
}

std::int64_t truncatedSigned32(double value) {
    if (std::isnan(value))
        return kDefaultTimeout;
    const double truncated = std::trunc(value);
    if (truncated <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (truncated >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int64_t>(truncated);
}

} // namespace

std::int64_t readRequestTimeout(const nlohmann::json& request) {
    if (!request.is_object())
        return kDefaultTimeout;
    const auto timeout = request.find("timeout");
    if (timeout == request.end())
        return kDefaultTimeout;
    if (timeout->is_number_unsigned())
        return lowSigned32(timeout->get<std::uint64_t>());
    if (timeout->is_number_integer())
        return lowSigned32(static_cast<std::uint64_t>(timeout->get<std::int64_t>()));
    if (timeout->is_number_float())
        return truncatedSigned32(timeout->get<double>());
    if (timeout->is_string())
        return static_cast<std::int64_t>(
            StringUtils::stringToNumType<unsigned long long>(timeout->get<std::string>(), 0ULL));
    return kDefaultTimeout;
}

nlohmann::json normalizeRequestTimeout(nlohmann::json request) {
    const std::int64_t timeout = readRequestTimeout(request);
    nlohmann::json result = std::move(request);
    result["timeout"] = static_cast<std::uint64_t>(timeout);
    return result;
}

} // namespace Ovelin
