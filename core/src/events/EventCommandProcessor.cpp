#include "events/EventCommandProcessor.h"

#include "events/EventCacheDB.h"
#include "events/EventCacheManager.h"
#include "events/EventManager.h"
#include "foundation/CommandException.h"

namespace Ovelin {

namespace {

// A missing member reads as the default; a member of the wrong type throws
// the JSON library's type error, which the dispatcher turns into its reply.
std::string text(const nlohmann::json& data, const char* key) {
    if (!data.is_object())
        return {};
    const auto found = data.find(key);
    return found == data.end() ? std::string() : found->get<std::string>();
}

nlohmann::json value(const nlohmann::json& data, const char* key) {
    if (!data.is_object())
        return nlohmann::json::object();
    const auto found = data.find(key);
    return found == data.end() ? nlohmann::json::object() : *found;
}

} // namespace

nlohmann::json EventCommandProcessor::processCommand(const std::string& action, const nlohmann::json& data) {
    if (action == "log_event")
        return processLogEvent(data);
    return makeErrorResponse("Unknown action for event type command", 0);
}

nlohmann::json EventCommandProcessor::processLogEvent(const nlohmann::json& data) {
    EventRequest request{text(data, "category"), text(data, "action"), text(data, "team_id"),
                         value(data, "data"),    value(data, "sdata"), value(data, "target")};
    const bool result = EventManager::instance().logEventNow(std::move(request), false);
    return {{"success", result}};
}

std::unique_ptr<secure_string> EventCommandProcessor::processSecureDataCommand(const std::string& action,
                                                                               const nlohmann::json& data,
                                                                               const secure_string* value) {
    try {
        if (action == "got_keychain_value" && text(data, "key") == EventCacheManager::kCredentialKey)
            EventCacheDB::instance().handleCachePasswordFromSecureKeychain(value ? *value : secure_string());
    } catch (...) {
        // The credential store's answer never fails the command.
    }
    return nullptr;
}

} // namespace Ovelin
