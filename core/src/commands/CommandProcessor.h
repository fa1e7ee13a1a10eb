#pragma once

#include "security/SecureMemory.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <string_view>

namespace Ovelin {

struct NativeItemList;

// The answer of the entries whose result is a secret: the secret (null after
// any failure) and the reply text, {"success":true} when no failure occurred.
struct SecretResult {
    std::unique_ptr<secure_string> secret;
    std::string reply;
};

// The single door through which the desktop layer drives the core. Every
// request is one JSON command {"type", "action", "data"}; every answer is one
// compact JSON text with object members in ascending byte order of their keys.
// Failures inside a command never leave an entry as an exception: they become
// the error reply {"error", "error_code", "success": false} or, for a
// CommandException, its own JSON form.
//
// Secrets travel as a handle beside the command text, never inside it or
// inside the reply. The caller owns the handle; a handler may move the secret
// out of it.
class CommandProcessor {
public:
    CommandProcessor() = delete;

    // Ordinary commands: state gate, read-only guard, routing by type.
    static std::string processCommand(const std::string& commandText);

    // Commands of type "master" whose secret (the master password, a derived
    // key, a PIN ...) travels in `secret`. No state gate: the handlers check
    // what they need.
    static std::string processMasterSecure(const std::string& commandText,
                                           std::unique_ptr<secure_string>& secret);
    // The same for command texts that themselves hold secrets: the text is
    // parsed into wiping memory.
    static std::string processMasterSecure(const secure_string& commandText,
                                           std::unique_ptr<secure_string>& secret);

    // Commands whose answer is a secret.
    static SecretResult processSecure(const std::string& commandText);
    static SecretResult processSecure(const std::string& commandText, std::unique_ptr<secure_string>& secret);

    // The native item list and search. Never throws: a failure gives an empty
    // list with the error text and flag set.
    static NativeItemList processItemNativeCommand(const std::string& action, const std::string& dataText,
                                                   const std::string& vaultSelector,
                                                   const std::string& teamSelector);
    static NativeItemList runItemNativeCommand(const std::string& action, const std::string& dataText,
                                               const std::string& vaultSelector,
                                               const std::string& teamSelector);

    // Share-card commands: the share-card processor parses the text itself.
    static std::string processShareCardCommand(const std::string& commandText);

    // The gate and the read-only guard, as the ordinary entry applies them.
    static void checkAppState(std::string_view type, std::string_view action);
    static bool isReadCommand(std::string_view type, std::string_view action);
    // Throws RuntimeError -968 when the command writes to one open, read-only
    // vault named by data's "vault_uuid" and "team_id".
    static void checkReadOnly(const nlohmann::json& data, const std::string& type, const std::string& action);

    // Compact text of a reply. Never throws: a text that is not valid UTF-8
    // is written with replacement characters.
    static std::string serialiseReply(const nlohmann::json& reply);
    static std::string errorReplyText(const std::string& message, std::int32_t code);
};

} // namespace Ovelin
