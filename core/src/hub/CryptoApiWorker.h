#pragma once

#include "security/SecureMemory.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace Ovelin {

class HttpResponse;
class IHubConnection;

// The hub's user-key service: registers the user's public key and fetches the
// public keys of colleagues before a key is wrapped for them.
class CryptoApiWorker {
public:
    explicit CryptoApiWorker(IHubConnection* hub = nullptr) : hub(hub) {}

    void setHubConnection(IHubConnection* connection) { hub = connection; }

    // Both throw RuntimeError -1886 while no hub connection is set, and
    // CommandException (category 3) when the call fails; a hub error answer is
    // returned as an error reply.
    nlohmann::json addUserKey(const secure_string& publicKey, const std::string& publicKeyHash,
                              std::uint64_t lastSyncTimestamp);
    nlohmann::json fetchUserKeys(const std::vector<std::string>& emails);

    // The answer of a call that reached the hub. Never throws for a hub error
    // code; an error answer without a text "code" raises nlohmann::json::type_error.
    nlohmann::json parseResponse(const HttpResponse& response);

    static constexpr std::int32_t kNoHubData = -1886;
    static constexpr std::int32_t kInvalidData = -1587;

private:
    nlohmann::json performRequest(const std::string& path, const nlohmann::json& payload);
    [[noreturn]] void parseAndThrowError(const HttpResponse& response);
    nlohmann::json invalidData();

    IHubConnection* hub;
};

} // namespace Ovelin
