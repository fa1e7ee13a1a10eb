#pragma once

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Ovelin::Pwn {

// One item field to check.
struct PwnCheckRequest {
    std::int32_t item_field_uid = -1;
    std::string uuid;
    std::string vault_uuid;
    std::string team_id;

    nlohmann::json toJson() const;
};

// What one range request returned: the body and the transfer's result code
// (0 when the transfer completed).
struct PwnResponse {
    std::string body;
    std::int32_t transferCode = 0;
};

// (vault uuid or "all", team id or "all-teams"); as a map key always a
// concrete vault.
using VaultPair = std::pair<std::string, std::string>;

struct VaultPairHash {
    std::size_t operator()(const VaultPair& pair) const {
        return std::hash<std::string>()(pair.first) ^ (std::hash<std::string>()(pair.second) << 1);
    }
};

using HashesByVault = std::unordered_map<VaultPair, std::unordered_set<std::string>, VaultPairHash>;

struct DigestResponse {
    std::string digest;
    PwnResponse response;
};
using ResponsesByVault = std::unordered_map<VaultPair, std::vector<DigestResponse>, VaultPairHash>;
using ResultList = std::vector<std::pair<std::string, bool>>;

// Owns one transfer handle and releases it once.
struct CurlHandle {
    struct Deleter {
        void operator()(CURL* handle) const {
            if (handle)
                curl_easy_cleanup(handle);
        }
    };
    std::unique_ptr<CURL, Deleter> handle;
    CURL* get() const { return handle.get(); }
};

// Asks a compromised-password service by the k-anonymity range method
// whether a password occurs in its list: only the first five hexadecimal
// characters of the password's SHA-1 leave the machine, and the match is made
// here. Results are written back to the vaults' item stores.
class PwnChecker {
public:
    explicit PwnChecker(std::int32_t checkerType) : checkerType(checkerType) {}
    virtual ~PwnChecker() = default;
    PwnChecker(const PwnChecker&) = delete;
    PwnChecker& operator=(const PwnChecker&) = delete;

    virtual void checkItemPassword(const PwnCheckRequest& request) = 0;
    virtual nlohmann::json checkHash(const std::string& digest) = 0;
    virtual nlohmann::json checkItemFieldHash(const PwnCheckRequest& request) = 0;
    virtual HashesByVault getHashesToCheck(std::int64_t since, const VaultPair& pair) = 0;
    virtual void processResponses(const ResponsesByVault& responses) = 0;
    virtual std::int32_t updateSingleResultInDB(const PwnCheckRequest& request,
                                                const std::pair<std::string, bool>& result) = 0;
    virtual std::int32_t updateResultInDB(const VaultPair& pair, const ResultList& results) = 0;
    virtual std::string getHashForRequest(const PwnCheckRequest& request) = 0;
    virtual PwnResponse sendRequest(const std::string& digest) = 0;
    virtual nlohmann::json makeResult(const std::string& digest, const PwnResponse& response) = 0;
    virtual std::pair<bool, std::int32_t> parseHttpResponse(const std::string& digest, const std::string& body) = 0;
    virtual CurlHandle createRequest(const std::string& digest, std::string* body) = 0;

    // Announces a single check and, when it succeeded while the application is
    // unlocked, stores it.
    void onSinglePasswordCheck(const PwnCheckRequest& request, const nlohmann::json& result);

    std::int32_t getUpdatedCount() const { return updatedCount; }
    std::int32_t getCheckerType() const { return checkerType; }

protected:
    std::int32_t checkerType = 0;
    std::int32_t updatedCount = 0;
};

class HIPBPwnChecker : public PwnChecker {
public:
    HIPBPwnChecker() : PwnChecker(0) {}

    void checkItemPassword(const PwnCheckRequest& request) override;
    nlohmann::json checkHash(const std::string& digest) override;
    nlohmann::json checkItemFieldHash(const PwnCheckRequest& request) override;
    HashesByVault getHashesToCheck(std::int64_t since, const VaultPair& pair) override;
    void processResponses(const ResponsesByVault& responses) override;
    std::int32_t updateSingleResultInDB(const PwnCheckRequest& request,
                                        const std::pair<std::string, bool>& result) override;
    std::int32_t updateResultInDB(const VaultPair& pair, const ResultList& results) override;
    std::string getHashForRequest(const PwnCheckRequest& request) override;
    PwnResponse sendRequest(const std::string& digest) override;
    nlohmann::json makeResult(const std::string& digest, const PwnResponse& response) override;
    std::pair<bool, std::int32_t> parseHttpResponse(const std::string& digest, const std::string& body) override;
    CurlHandle createRequest(const std::string& digest, std::string* body) override;

    // The range requests of many digests at once; digests whose transfer did
    // not finish (the run was stopped) are left out.
    std::unordered_map<std::string, PwnResponse> fetchAll(const std::unordered_set<std::string>& digests);
    // Moves up to 100 digests out of the pending map.
    static HashesByVault takeBatch(HashesByVault& pending);

    // The service's base address; its path ends in "range/".
    static std::string rangeBaseUrl();
    static void setRangeBaseUrl(const std::string& url);
};

} // namespace Ovelin::Pwn
