#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace Ovelin {

// Answers the desktop's questions about Wi-Fi sync (command type
// "wifisyncserver_type"): which vaults this device serves, which it syncs as
// a client of another device, and what a Wi-Fi sync server offers. Keeps no
// state; runs on the caller's thread and blocks on the network for the last.
class WifiSyncProcessor {
public:
    WifiSyncProcessor() = delete;

    // The compact reply text; "null" for an unknown action.
    static std::string processCommand(const std::string& action, const nlohmann::json& data);

    // {"vaultList": [uuid, ...]}: open vaults whose "sync_enabled" is 10.
    static nlohmann::json getServerSyncedVaults();
    // {"userInfoList": [{"userAuthInfo", "vault_uuid"}, ...]}: open vaults whose "sync_enabled" is 14.
    static nlohmann::json getClientSyncedVaultsUserInfo();
    // "wifisync_url": one address or a list; the first server that answers decides:
    // {"wifisyncserver_address", "data", "success": true} or {"success": false}.
    static nlohmann::json getServerSyncedVaultsFromFile(const nlohmann::json& data);

    // Puts "https://" in front of every address that does not begin with "http".
    static void completeServerAddresses(std::vector<std::string>& addresses);
    // The first address whose answer is no failure, with that answer; ("", {}) when none.
    static std::pair<std::string, nlohmann::json> fetchVaultsInfo(const std::vector<std::string>& addresses);
    // One vault-list download: the parsed document, {} for a body that is not
    // JSON, or {"error", "error_code"} for a failed exchange.
    static nlohmann::json fetchVaultsInfoFrom(const std::string& address);

    // The credential with which every device reads a server's vault list.
    struct Credential {
        std::string username;
        std::string password;
    };
    // The configured pair ("wifisync_list_username", "wifisync_list_password"
    // of the core configuration), or the built-in default.
    static Credential vaultListCredential();
};

} // namespace Ovelin
