#include "hub/CryptoApiWorker.h"

#include "foundation/CommandException.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "foundation/RuntimeError.h"
#include "hub/HubReplies.h"
#include "hub/IHubConnection.h"
#include "network/HttpResponse.h"

#include <unordered_map>

namespace Ovelin {

namespace {

constexpr std::int32_t kHubCategory = 3;

std::int32_t keyServiceCode(const std::string& code) {
    static const std::unordered_map<std::string, std::int32_t> codes = {
        {"key_already_exists", -1599},
        {"inconsistent_key_hash", -1598},
        {"user_not_found", -1597},
        {"key_not_exists", -1596},
        {"server_error", -1595},
        {"key_conflict", -1590},
        {"sync_required_for_existing_keys", -1589},
    };
    const auto it = codes.find(code);
    return it == codes.end() ? -1600 : it->second;
}

void debugLine(const char* context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

} // namespace

nlohmann::json CryptoApiWorker::addUserKey(const secure_string& publicKey, const std::string& publicKeyHash,
                                           std::uint64_t lastSyncTimestamp) {
    nlohmann::json payload = {{"public_key", std::string(publicKey.data(), publicKey.size())},
                              {"public_key_hash", publicKeyHash},
                              {"last_sync_timestamp", lastSyncTimestamp}};
    return performRequest("api/v1/user/key/add/", payload);
}

nlohmann::json CryptoApiWorker::fetchUserKeys(const std::vector<std::string>& emails) {
    return performRequest("api/v1/users/key/fetch/", {{"emails", emails}});
}

nlohmann::json CryptoApiWorker::performRequest(const std::string& path, const nlohmann::json& payload) {
    if (!hub)
        throw RuntimeError("Ovelin Hub Data does not exist.", kNoHubData);
    const HttpResponse response = hub->post(path, payload, true);
    if (response.hasError())
        parseAndThrowError(response);
    nlohmann::json result = parseResponse(response);
    debugLine("Ovelin::CryptoApiWorker::performRequest", "CryptoAPIWorker :: " + result.dump());
    return result;
}

void CryptoApiWorker::parseAndThrowError(const HttpResponse& response) {
    debugLine("Ovelin::CryptoApiWorker::parseAndThrowError", std::to_string(response.getStatusCode()));
    const std::int32_t code = HubReplies::recordTransportFailure(*hub, response);
    throw CommandException(response.getBody(), code, kHubCategory, nlohmann::json::object());
}

nlohmann::json CryptoApiWorker::invalidData() {
    return HubReplies::invalidData(hub);
}

nlohmann::json CryptoApiWorker::parseResponse(const HttpResponse& response) {
    const std::string body = response.getBody();
    debugLine("Ovelin::CryptoApiWorker::parseResponse", std::to_string(response.getStatusCode()));
    if (body.empty())
        return invalidData();
    nlohmann::json answer = nlohmann::json::parse(body, nullptr, false);
    if (answer.is_discarded() || !answer.is_object()) {
        debugLine("Ovelin::CryptoApiWorker::parseResponse", "Parsing failed!!!");
        return invalidData();
    }
    if (hub)
        hub->markConnected();
    const nlohmann::json error = answer.value("error", nlohmann::json(false));
    if (error.is_boolean() && error.get<bool>()) {
        HubReplies::logFailedQuery("Ovelin::CryptoApiWorker::parseResponse", response);
        const std::string code = answer.value("code", nlohmann::json()).get<std::string>();
        const nlohmann::json description = answer.value("description", nlohmann::json(""));
        return CommandException(description.is_string() ? description.get<std::string>() : std::string(),
                                keyServiceCode(code), kHubCategory, nlohmann::json::object())
            .toJson();
    }
    answer["success"] = true;
    return answer;
}

} // namespace Ovelin
