#include "commands/CommandRouter.h"

#include "commands/AccountProcessor.h"
#include "commands/ConfigProcessor.h"
#include "commands/Core.h"
#include "commands/MasterProcessor.h"
#include "commands/TeamCmdProcessor.h"
#include "commands/UtilsProcessor.h"
#include "commands/VaultProcessor.h"
#include "commands/entities/EntityRoutes.h"
#include "commands/items/ItemProcessor.h"

namespace Ovelin {

CommandRouter::CommandRouter() {
    // The order of the table is the order of the type match.
    for (std::string_view type : {"generator",
                                  "settings",
                                  "utils",
                                  "alert",
                                  "audit",
                                  "master",
                                  "wifisyncserver_type",
                                  "team_share",
                                  "team",
                                  "internet",
                                  "vault",
                                  "config",
                                  "item",
                                  "backup",
                                  "folder",
                                  "attachment",
                                  "sharing",
                                  "template",
                                  "icon",
                                  "recovery",
                                  "webauthn",
                                  "event",
                                  kAccountType.data()}) {
        m_routes.push_back({type, nullptr, nullptr});
    }
    for (std::string_view action : {"estimate", "verify_password_for_rules", "check_password_pwned"})
        m_masterSecretActions.emplace_back(action, nullptr);

    setTextProcessor("utils", [](const std::string& action, const nlohmann::json& data) {
        return UtilsProcessor::processCommand(action, data);
    });
    setProcessor("master", [](const std::string& action, const nlohmann::json& data) {
        return MasterProcessor::processCommand(action, data);
    });
    setProcessor("config", [](const std::string& action, const nlohmann::json& data) {
        return ConfigProcessor::processCommand(action, data);
    });
    setProcessor("team", [](const std::string& action, const nlohmann::json& data) {
        return TeamCmdProcessor::processCommand(action, data);
    });
    setProcessor("vault", [](const std::string& action, const nlohmann::json& data) {
        return VaultProcessor::processCommand(action, data);
    });
    setProcessor(kAccountType, [](const std::string& action, const nlohmann::json& data) {
        return AccountProcessor::processCommand(action, data);
    });
    setProcessor("internet", [](const std::string& action, const nlohmann::json& data) {
        return Core::instance().netCommandProcessor().processCommand(action, data);
    });
    EntityRoutes::bind(*this);
    ItemProcessor::bind(*this);
}

CommandRouter::Route* CommandRouter::findAny(std::string_view type) {
    for (Route& route : m_routes) {
        if (route.type == type)
            return &route;
    }
    return nullptr;
}

const CommandRouter::Route* CommandRouter::find(std::string_view type) const {
    for (const Route& route : m_routes) {
        if (route.type.size() == type.size() && route.type == type)
            return route.bound() ? &route : nullptr;
    }
    return nullptr;
}

bool CommandRouter::setProcessor(std::string_view type, JsonHandler handler) {
    Route* route = findAny(type);
    if (!route)
        return false;
    route->json = std::move(handler);
    route->text = nullptr;
    return true;
}

bool CommandRouter::setTextProcessor(std::string_view type, TextHandler handler) {
    Route* route = findAny(type);
    if (!route)
        return false;
    route->text = std::move(handler);
    route->json = nullptr;
    return true;
}

bool CommandRouter::setMasterSecretAction(std::string_view action, SecretActionHandler handler) {
    for (auto& [name, slot] : m_masterSecretActions) {
        if (name == action) {
            slot = std::move(handler);
            return true;
        }
    }
    return false;
}

const CommandRouter::SecretActionHandler* CommandRouter::masterSecretAction(std::string_view action) const {
    for (const auto& [name, slot] : m_masterSecretActions) {
        if (name == action)
            return slot ? &slot : nullptr;
    }
    return nullptr;
}

} // namespace Ovelin
