#include "security/SSODomainPwdManager.h"

#include "foundation/Logger.h"
#include "security/SecureSettings.h"
#include "utils/DateUtils.h"

#include <nlohmann/json.hpp>

#include <ctime>

namespace Ovelin {

namespace {

void logDebug(const char* context, const std::string& a, const std::string& b = std::string()) {
    if (!Logger::isLevelEnabled(LogLevel::Debug))
        return;
    LogMessage line(LogLevel::Debug, context);
    line.append(a);
    if (!b.empty())
        line.append(b);
}

std::set<std::string> parseTextArray(const std::string& text) {
    std::set<std::string> out;
    for (const auto& element : nlohmann::json::parse(text))
        out.insert(element.get<std::string>()); // a non-string element throws
    return out;
}

std::string toJsonArray(const std::set<std::string>& values) {
    return nlohmann::json(values).dump();
}

} // namespace

std::set<SSOPasswordHashRecord> SSODomainPwdManager::getAllPasswordHashes() {
    std::set<SSOPasswordHashRecord> records;
    try {
        const auto rows =
            SecureSettings::instance()
                .database()
                .executor_ret<std::tuple<std::string, std::string, std::string, std::string, std::string,
                                         std::int64_t>>("SELECT * FROM sso_domain_passwords;");
        for (const auto& [team, vault, item, hashes, domains, updatedAt] : rows) {
            SSOPasswordHashRecord record{team, vault, item, parseTextArray(hashes), parseTextArray(domains)};
            records.insert(std::move(record));
        }
    } catch (const std::exception& e) {
        logDebug("Ovelin::SSODomainPwdManager::getAllPasswordHashes",
                 "DB read or JSON parse failed: ", e.what());
    }
    return records;
}

bool SSODomainPwdManager::saveItemPasswordHash(const SSOPasswordHashRecord& record) {
    try {
        const std::int64_t now = static_cast<std::int64_t>(currentTimeSeconds());
        SecureSettings::instance().database().executor_bind_single(
            "REPLACE INTO sso_domain_passwords (team_id, vault_uuid, item_uuid, password_hash, domains, "
            "updated_at) "
            "VALUES (?, ?, ?, ?, ?, ?);",
            std::make_tuple(record.teamId, record.vaultUuid, record.itemUuid,
                            toJsonArray(record.passwordHashes), toJsonArray(record.domains), now));
    } catch (const std::exception& e) {
        logDebug("Ovelin::SSODomainPwdManager::saveItemPasswordHash", e.what());
        return false;
    }
    return true;
}

bool SSODomainPwdManager::removeItems(const std::set<std::string>& itemUuids) {
    if (itemUuids.empty())
        return true;
    try {
        // Bound parameters, one per uuid: the uuids come from callers.
        std::string sql = "DELETE FROM sso_domain_passwords WHERE item_uuid IN (";
        for (std::size_t i = 0; i < itemUuids.size(); ++i)
            sql += i ? ",?" : "?";
        sql += ");";
        const std::vector<std::string> values(itemUuids.begin(), itemUuids.end());
        SecureSettings::instance().database().executor_bind_single(sql, values);
    } catch (const std::exception& e) {
        logDebug("Ovelin::SSODomainPwdManager::removeItems", e.what());
        return false;
    }
    return true;
}

bool SSODomainPwdManager::removeAll() {
    SecureSettings::instance().database().executor_simple("DELETE FROM sso_domain_passwords;");
    return true;
}

} // namespace Ovelin
