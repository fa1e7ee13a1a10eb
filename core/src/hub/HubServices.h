#pragma once

#include <nlohmann/json.hpp>

namespace Ovelin {

class Core;
class TeamManager;

// Connects the organisation policies and the business-team tables to the
// core's command layer.
class HubServices {
public:
    HubServices() = delete;

    // Installs the organisation's password rules and website-icon policy into
    // the item commands' hooks, the hub sign-in into the account server
    // client, the hub connection state into the account commands and the
    // configuration client into the unlock start.
    static void install(Core& core);
    static void installHubSignIn();
    static void installConnectionState();

    // The meta information of every locked vault of every business team whose
    // primary vault is open.
    static nlohmann::json lockedVaults(TeamManager& teams);
};

} // namespace Ovelin
