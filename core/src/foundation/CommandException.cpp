#include "foundation/CommandException.h"

#include <utility>

namespace Ovelin {

namespace {

nlohmann::json asObject(const nlohmann::json& data) {
    return data.is_null() ? nlohmann::json::object() : data;
}

} // namespace

CommandException::CommandException(const std::string& message, std::int32_t errorCode)
    : message(message), errorCode(errorCode) {}

CommandException::CommandException(const std::string& message, std::int32_t errorCode,
                                   const nlohmann::json& data)
    : message(message), errorCode(errorCode), data(asObject(data)) {}

CommandException::CommandException(const std::string& message, std::int32_t errorCode,
                                   std::int32_t serverType, const nlohmann::json& data)
    : serverType(serverType), message(message), errorCode(errorCode), data(asObject(data)) {}

CommandException::CommandException(const std::string& type, const std::string& action,
                                   const std::string& message, std::int32_t errorCode)
    : type(type), action(action), message(message), errorCode(errorCode) {}

const char* CommandException::what() const noexcept {
    return message.c_str();
}

nlohmann::json CommandException::toJson() const {
    nlohmann::json reply = data.is_object() ? data : nlohmann::json::object();
    reply["type"] = type;
    reply["action"] = action;
    reply["error"] = message;
    reply["error_code"] = static_cast<std::int64_t>(errorCode);
    reply["server_type"] = static_cast<std::int64_t>(serverType);
    reply["success"] = false;
    return reply;
}

std::string CommandException::toJsonString() const {
    return toJson().dump();
}

nlohmann::json makeErrorResponse(std::string message, std::int32_t errorCode) {
    nlohmann::json reply = nlohmann::json::object();
    reply["error"] = std::move(message);
    reply["error_code"] = static_cast<std::int64_t>(errorCode);
    reply["success"] = false;
    return reply;
}

} // namespace Ovelin
