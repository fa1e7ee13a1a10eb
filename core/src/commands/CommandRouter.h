#pragma once

#include "commands/items/NativeItemList.h"
#include "security/SecureMemory.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Ovelin {

// The fixed table of command types the dispatcher knows, in the order it
// tests them, each bound to the processor of its area. The processors of this
// area are bound when the router is made; the areas built on top of the core
// (items, settings, generator, backup ...) bind theirs once at start-up with
// setProcessor. A type of the table whose processor is not bound is answered
// like a type the table does not know.
//
// Binding happens during start-up only; the dispatcher then reads the table
// without a lock.
class CommandRouter {
public:
    // (action, data) -> the reply as a JSON value.
    using JsonHandler = std::function<nlohmann::json(const std::string& action, const nlohmann::json& data)>;
    // (action, data) -> the reply text itself.
    using TextHandler = std::function<std::string(const std::string& action, const nlohmann::json& data)>;
    // A master action whose secret travels beside the command: (secret, data).
    using SecretActionHandler =
        std::function<nlohmann::json(std::unique_ptr<secure_string>& secret, const nlohmann::json& data)>;
    // update_cloud_auths answers with text.
    using SecretTextActionHandler =
        std::function<std::string(std::unique_ptr<secure_string>& secret, const nlohmann::json& data)>;
    // Commands of type "event" that carry a secret and answer with one.
    using SecureEventHandler = std::function<std::unique_ptr<secure_string>(
        const std::string& action, const nlohmann::json& data, std::unique_ptr<secure_string>& secret)>;
    // The native item list: (action, data text, vault selector, team selector).
    using NativeListHandler =
        std::function<NativeItemList(const std::string& action, const std::string& dataText,
                                     const std::string& vaultSelector, const std::string& teamSelector)>;
    // The whole share-card command text -> reply JSON.
    using ShareCardHandler = std::function<nlohmann::json(const std::string& commandText)>;

    struct Route {
        std::string_view type;
        JsonHandler json;
        TextHandler text;
        bool bound() const { return static_cast<bool>(json) || static_cast<bool>(text); }
    };

    CommandRouter();

    // False when the type is not in the table. A later binding replaces an
    // earlier one.
    bool setProcessor(std::string_view type, JsonHandler handler);
    bool setTextProcessor(std::string_view type, TextHandler handler);
    // For "estimate", "verify_password_for_rules" and "check_password_pwned";
    // false for any other action.
    bool setMasterSecretAction(std::string_view action, SecretActionHandler handler);
    void setCloudAuthsUpdater(SecretTextActionHandler handler) { m_cloudAuthsUpdater = std::move(handler); }
    void setSecureEventHandler(SecureEventHandler handler) { m_secureEventHandler = std::move(handler); }
    void setShareCardHandler(ShareCardHandler handler) { m_shareCardHandler = std::move(handler); }
    void setNativeListHandler(NativeListHandler handler) { m_nativeListHandler = std::move(handler); }

    // The bound route of the type, or null.
    const Route* find(std::string_view type) const;
    const SecretActionHandler* masterSecretAction(std::string_view action) const;
    const SecretTextActionHandler& cloudAuthsUpdater() const { return m_cloudAuthsUpdater; }
    const SecureEventHandler& secureEventHandler() const { return m_secureEventHandler; }
    const ShareCardHandler& shareCardHandler() const { return m_shareCardHandler; }
    const NativeListHandler& nativeListHandler() const { return m_nativeListHandler; }

    // The command type of the account commands.
    static constexpr std::string_view kAccountType = "account";

private:
    Route* findAny(std::string_view type);

    std::vector<Route> m_routes;
    std::vector<std::pair<std::string_view, SecretActionHandler>> m_masterSecretActions;
    SecretTextActionHandler m_cloudAuthsUpdater;
    SecureEventHandler m_secureEventHandler;
    ShareCardHandler m_shareCardHandler;
    NativeListHandler m_nativeListHandler;
};

} // namespace Ovelin
