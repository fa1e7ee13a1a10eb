#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Ovelin {

class SafeQL;

// Pairing records of browser extensions, kept in the secure settings database.
// Sees the store's connection slot, so it follows the store's open state.
class BrowserSRPStore {
public:
    explicit BrowserSRPStore(std::optional<SafeQL>* connection) : m_connection(connection) {}

    // Creates srp_auth and browser when the store is open; failures are logged.
    void createTables();
    // (username, info) of every paired browser; empty when closed or failing.
    std::vector<std::pair<std::string, std::string>> getAllPairedBrowsers();

private:
    std::optional<SafeQL>* m_connection;
};

} // namespace Ovelin
