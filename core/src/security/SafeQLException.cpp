#include "security/SafeQLException.h"

namespace Ovelin {

safeql_exception::safeql_exception(const std::string& message, const std::string& context)
    : text("\n\t" + context + ": " + message) {}

const char* safeql_exception::what() const noexcept {
    return text.c_str();
}

void safeql_exception::decorate(const std::string& context, const std::string& detail) {
    text += "\n\t" + context + ": " + detail;
}

} // namespace Ovelin
