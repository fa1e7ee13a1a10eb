#include "pwn/PwnChecker.h"

#include "commands/Core.h"
#include "commands/NotificationManager.h"
#include "commands/TeamManager.h"
#include "foundation/AccountServer.h"
#include "foundation/Config.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "items/ItemManager.h"
#include "network/HttpClient.h"
#include "pwn/PwnCheckerController.h"
#include "vault/Vault.h"

#include <cctype>
#include <limits>
#include <mutex>
#include <sstream>

namespace Ovelin::Pwn {

namespace {

constexpr std::size_t kPrefixLength = 5;
constexpr std::size_t kBatchSize = 100;
constexpr long kTimeoutMs = 100000;
constexpr int kAttempts = 3;

struct RangeBase {
    std::mutex mutex;
    std::string url = "https://api.pwnedpasswords.com/range/";
};

RangeBase& rangeBase() {
    static RangeBase base;
    return base;
}

void debug(const char* context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

size_t appendBody(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

TeamManager& registry() {
    return Core::instance().teamManager();
}

void markChanged(Vault& vault) {
    vault.setDirty(4, true);
}

} // namespace

nlohmann::json PwnCheckRequest::toJson() const {
    return {{"vault_uuid", vault_uuid}, {"uuid", uuid}, {"item_field_uid", item_field_uid}, {"team_id", team_id}};
}

void PwnChecker::onSinglePasswordCheck(const PwnCheckRequest& request, const nlohmann::json& result) {
    const std::string hash = result.value("hash", std::string());
    const bool error = result.value("error", true);
    const bool pwned = result.value("isPasswordPwned", false);
    nlohmann::json data = result;
    data["details"] = request.toJson();
    NotificationManager::instance().notify("pwnd_result", "audit", data.dump(), request.vault_uuid, request.team_id);
    if (error)
        return;
    if (Core::instance().getAppState() != AppState::OPEN_UNLOCKED || appExitFlag().load()) {
        debug("Pwn::PwnChecker::onSinglePasswordCheck", "application is locked or quitting: result not stored");
        return;
    }
    const std::int32_t rows = updateSingleResultInDB(request, {hash, pwned});
    debug("Pwn::PwnChecker::onSinglePasswordCheck", "rows updated: " + std::to_string(rows));
}

// ---- the service ------------------------------------------------------------------

std::string HIPBPwnChecker::rangeBaseUrl() {
    const std::string configured = Config::instance().getPwnedRangeBaseUrl();
    if (!configured.empty())
        return configured;
    RangeBase& base = rangeBase();
    std::lock_guard lock(base.mutex);
    return base.url;
}

void HIPBPwnChecker::setRangeBaseUrl(const std::string& url) {
    RangeBase& base = rangeBase();
    std::lock_guard lock(base.mutex);
    base.url = url;
}

CurlHandle HIPBPwnChecker::createRequest(const std::string& digest, std::string* body) {
    CurlHandle request{std::unique_ptr<CURL, CurlHandle::Deleter>(curl_easy_init())};
    CURL* handle = request.get();
    if (!handle)
        return request;
    const std::string url = rangeBaseUrl() + digest.substr(0, kPrefixLength);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, kTimeoutMs);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "Mozilla/5.0");
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, body);
    HttpClient::baseHandle(url, handle);
    return request;
}

PwnResponse HIPBPwnChecker::sendRequest(const std::string& digest) {
    PwnResponse response;
    CurlHandle request = createRequest(digest, &response.body);
    if (!request.get()) {
        response.transferCode = CURLE_FAILED_INIT;
        return response;
    }
    int code = curl_easy_perform(request.get());
    for (int attempt = 1; attempt < kAttempts && code >= 1 && code <= 99; ++attempt)
        code = curl_easy_perform(request.get());
    response.transferCode = code;
    return response;
}

std::pair<bool, std::int32_t> HIPBPwnChecker::parseHttpResponse(const std::string& digest, const std::string& body) {
    if (digest.size() < kPrefixLength) {
        debug("Pwn::HIPBPwnChecker::parseHttpResponse", "digest too short");
        return {false, 0};
    }
    std::string suffix = digest.substr(kPrefixLength);
    for (char& c : suffix)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::istringstream tokens(body);
    std::string token;
    while (tokens >> token) {
        if (token.size() < suffix.size())
            continue;
        if (!suffix.empty() && token.find(suffix) == std::string::npos)
            continue;
        const auto colon = token.find(':');
        if (colon == std::string::npos)
            return {true, 0};
        const std::string countText = token.substr(colon + 1);
        const auto end = countText.find(':');
        const std::string number = countText.substr(0, end);
        try {
            std::size_t used = 0;
            const long long value = std::stoll(number, &used, 10);
            if (used != number.size() || value < std::numeric_limits<std::int32_t>::min() ||
                value > std::numeric_limits<std::int32_t>::max())
                throw std::out_of_range(number);
            return {true, static_cast<std::int32_t>(value)};
        } catch (const std::exception&) {
            debug("Pwn::HIPBPwnChecker::parseHttpResponse", "count is not a number: " + number);
            return {true, 0};
        }
    }
    return {false, 0};
}

nlohmann::json HIPBPwnChecker::makeResult(const std::string& digest, const PwnResponse& response) {
    if (response.transferCode != 0)
        return {{"success", false},
                {"error", true},
                {"error_code", response.transferCode},
                {"error_message", response.body}};
    const auto [found, count] = parseHttpResponse(digest, response.body);
    return {{"hash", digest}, {"isPasswordPwned", found}, {"pwnedPasswordCount", count}, {"error", false},
            {"success", true}};
}

nlohmann::json HIPBPwnChecker::checkHash(const std::string& digest) {
    return makeResult(digest, sendRequest(digest));
}

std::string HIPBPwnChecker::getHashForRequest(const PwnCheckRequest& request) {
    auto vault = registry().getVault(request.vault_uuid, request.team_id);
    if (!vault || !vault->isOpen() || !vault->itemManager())
        return {};
    auto hash = vault->itemManager()->getHashOfItemField(request.uuid, request.item_field_uid);
    return hash ? std::string(hash->c_str()) : std::string();
}

nlohmann::json HIPBPwnChecker::checkItemFieldHash(const PwnCheckRequest& request) {
    return checkHash(getHashForRequest(request));
}

void HIPBPwnChecker::checkItemPassword(const PwnCheckRequest& request) {
    debug("Pwn::HIPBPwnChecker::checkItemPassword", "Password checked with : HIPBPwnChecker");
    const std::string digest = getHashForRequest(request);
    onSinglePasswordCheck(request, makeResult(digest, sendRequest(digest)));
}

// ---- automatic runs --------------------------------------------------------------

HashesByVault HIPBPwnChecker::getHashesToCheck(std::int64_t since, const VaultPair& pair) {
    debug("Pwn::HIPBPwnChecker::getHashesToCheck", pair.first + " : " + pair.second);
    HashesByVault pending;
    for (const auto& vault : registry().getVaults(pair.first, pair.second)) {
        if (!vault || !vault->isOpen() || !vault->itemManager())
            continue;
        auto digests = vault->itemManager()->getHashesForNonPwnedItems(-1, since);
        if (digests.empty())
            continue;
        auto& set = pending[{vault->getUuid(), vault->getTeamId()}];
        set.insert(digests.begin(), digests.end());
    }
    return pending;
}

HashesByVault HIPBPwnChecker::takeBatch(HashesByVault& pending) {
    HashesByVault batch;
    std::size_t budget = kBatchSize;
    for (auto& [key, digests] : pending) {
        if (budget == 0)
            break;
        auto& target = batch[key];
        while (budget > 0 && !digests.empty()) {
            auto first = digests.begin();
            target.insert(*first);
            digests.erase(first);
            --budget;
        }
    }
    for (auto it = pending.begin(); it != pending.end();)
        it = it->second.empty() ? pending.erase(it) : std::next(it);
    return batch;
}

std::unordered_map<std::string, PwnResponse> HIPBPwnChecker::fetchAll(const std::unordered_set<std::string>& digests) {
    struct Multi {
        CURLM* handle = curl_multi_init();
        ~Multi() {
            if (handle)
                curl_multi_cleanup(handle);
        }
    } multi;
    std::unordered_map<std::string, PwnResponse> entries;
    std::unordered_map<CURL*, std::string> digestOf;
    std::vector<CurlHandle> handles;
    std::unordered_map<std::string, PwnResponse> done;
    if (!multi.handle)
        return done;
    entries.reserve(digests.size());
    for (const auto& digest : digests)
        entries.emplace(digest, PwnResponse{});
    for (auto& [digest, entry] : entries) {
        CurlHandle request = createRequest(digest, &entry.body);
        if (!request.get())
            continue;
        curl_easy_setopt(request.get(), CURLOPT_NOSIGNAL, 1L);
        curl_multi_add_handle(multi.handle, request.get());
        digestOf[request.get()] = digest;
        handles.push_back(std::move(request));
    }
    PwnCheckerController& controller = PwnCheckerController::instance();
    int runningTransfers = 0;
    do {
        if (curl_multi_perform(multi.handle, &runningTransfers) != CURLM_OK || controller.shouldStop() ||
            runningTransfers == 0)
            break;
        if (curl_multi_wait(multi.handle, nullptr, 0, 2000, nullptr) != CURLM_OK)
            break;
    } while (!controller.shouldStop() && runningTransfers > 0);

    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.handle, &left)) {
        if (controller.shouldStop())
            break;
        if (message->msg != CURLMSG_DONE)
            continue;
        const auto found = digestOf.find(message->easy_handle);
        if (found == digestOf.end())
            continue;
        PwnResponse response = entries[found->second];
        response.transferCode = static_cast<std::int32_t>(message->data.result);
        done.emplace(found->second, std::move(response));
    }
    for (const auto& request : handles)
        curl_multi_remove_handle(multi.handle, request.get());
    return done;
}

void HIPBPwnChecker::processResponses(const ResponsesByVault& responses) {
    for (const auto& [pair, list] : responses) {
        ResultList results;
        for (const auto& record : list)
            if (record.response.transferCode == 0)
                results.emplace_back(record.digest, parseHttpResponse(record.digest, record.response.body).first);
        updateResultInDB(pair, results);
    }
}

std::int32_t HIPBPwnChecker::updateResultInDB(const VaultPair& pair, const ResultList& results) {
    auto vault = registry().getVault(pair.first, pair.second);
    if (!vault || !vault->itemManager()) {
        debug("Pwn::HIPBPwnChecker::updateResultInDB", "vaultnotfound : " + pair.first + " : " + pair.second);
        return 0;
    }
    const std::int32_t rows = vault->itemManager()->updateItemPwnResult(results);
    debug("Pwn::HIPBPwnChecker::updateResultInDB",
          "haspwnedsize : " + std::to_string(results.size()) + " rowupdated: " + std::to_string(rows));
    if (rows > 0) {
        updatedCount += rows;
        markChanged(*vault);
    }
    return rows;
}

std::int32_t HIPBPwnChecker::updateSingleResultInDB(const PwnCheckRequest& request,
                                                    const std::pair<std::string, bool>& result) {
    auto vault = registry().getVault(request.vault_uuid, request.team_id);
    if (!vault || !vault->itemManager()) {
        debug("Pwn::HIPBPwnChecker::updateSingleResultInDB",
              "vaultnotfound : " + request.vault_uuid + " : " + request.team_id);
        return 0;
    }
    const std::int32_t rows = vault->itemManager()->updateItemPwnResult(result.first, result.second ? 1 : 0);
    if (rows > 0) {
        updatedCount += rows;
        markChanged(*vault);
    }
    return rows;
}

} // namespace Ovelin::Pwn
