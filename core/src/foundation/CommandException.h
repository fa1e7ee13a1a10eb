#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <string>

namespace Ovelin {

// The failure of a core command. The dispatcher catches it at the command
// boundary and answers with toJson(); the desktop layer picks its text by
// error_code (and sometimes server_type).
class CommandException : public std::exception {
public:
    CommandException(const std::string& message, std::int32_t errorCode);
    CommandException(const std::string& message, std::int32_t errorCode, const nlohmann::json& data);
    CommandException(const std::string& message, std::int32_t errorCode, std::int32_t serverType,
                     const nlohmann::json& data);
    // Used by the dispatcher's application-state checks.
    CommandException(const std::string& type, const std::string& action, const std::string& message,
                     std::int32_t errorCode);
    CommandException(const CommandException& other) = default;
    CommandException& operator=(const CommandException& other) = default;
    ~CommandException() override = default;

    const char* what() const noexcept override;

    // A copy of data with the six standard members written over it, so data can
    // neither make success true nor change type, action, error, error_code or server_type.
    nlohmann::json toJson() const;
    // toJson() serialised compactly; invalid UTF-8 throws nlohmann::json::type_error.
    std::string toJsonString() const;

    std::int32_t getServerType() const { return serverType; }
    const std::string& getType() const { return type; }
    const std::string& getAction() const { return action; }
    const std::string& getMessage() const { return message; }
    std::int32_t getErrorCode() const { return errorCode; }
    const nlohmann::json& getData() const { return data; }

protected:
    std::int32_t serverType = 0;
    std::string type;
    std::string action;
    std::string message;
    std::int32_t errorCode = 0;
    nlohmann::json data = nlohmann::json::object();
};

// The standard error reply of a handler that returns instead of throwing:
// exactly error, error_code and success (false).
nlohmann::json makeErrorResponse(std::string message, std::int32_t errorCode);

} // namespace Ovelin
