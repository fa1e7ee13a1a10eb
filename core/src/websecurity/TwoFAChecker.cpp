#include "websecurity/TwoFAChecker.h"

#include "security/SafeQL.h"
#include "websecurity/WebsiteSecurityStore.h"

#include <tuple>
#include <unordered_map>

using namespace Ovelin;

std::vector<std::string> TwoFAChecker::tableStatements() const {
    return {"CREATE TABLE IF NOT EXISTS twoFA_data (domain TEXT NOT NULL UNIQUE, tfa_type TEXT NOT NULL, help_link "
            "TEXT NOT NULL, extra TEXT NOT NULL DEFAULT '', modified_at INTEGER NOT NULL DEFAULT "
            "(strftime('%s','now')));"};
}

bool TwoFAChecker::update(const nlohmann::json& list) {
    try {
        std::vector<std::tuple<std::string, std::string, std::string>> rows;
        std::vector<std::tuple<std::string>> removed;
        WebsiteLists::forEachElement(list, [&](const nlohmann::json& record) {
            if (!record.is_object() || !record.contains("tfa_type") || record.at("tfa_type").is_null())
                return;
            const std::string domain = record.contains("domain") ? record.at("domain").get<std::string>() : "";
            const bool have = record.contains("have_tfa") ? record.at("have_tfa").get<bool>() : true;
            if (!have) {
                removed.emplace_back(domain);
                return;
            }
            rows.emplace_back(domain, record.at("tfa_type").dump(),
                              record.contains("help_link") ? record.at("help_link").get<std::string>() : "");
        });
        if (!rows.empty())
            WebsiteLists::database().executor_bind_multiple(
                "INSERT OR REPLACE INTO twoFA_data (domain, tfa_type, help_link) VALUES (?,?,?);", rows);
        if (!removed.empty())
            WebsiteLists::database().executor_bind_multiple("DELETE FROM twoFA_data WHERE domain = ?;", removed);
        return true;
    } catch (const std::exception& e) {
        WebsiteLists::logDebug("TwoFAChecker::update", e.what());
        return false;
    }
}

std::unordered_set<std::string> TwoFAChecker::getAllTwoFADomains() const {
    try {
        const auto rows = WebsiteLists::database().executor_ret<std::string>("SELECT domain FROM twoFA_data;");
        return {rows.begin(), rows.end()};
    } catch (const std::exception& e) {
        WebsiteLists::logDebug("TwoFAChecker::getAllTwoFADomains", e.what());
        return {};
    }
}

std::vector<TwoFASiteInfo> TwoFAChecker::getTwoFAInfoForDomains(const std::vector<std::string>& domains) const {
    std::vector<TwoFASiteInfo> out;
    if (domains.empty())
        return out;
    try {
        std::unordered_map<std::string, TwoFASiteInfo> byDomain;
        const std::string sql = "SELECT domain, tfa_type, help_link FROM twoFA_data WHERE domain IN (" +
                                WebsiteLists::placeholders(domains.size()) + ");";
        for (auto& [domain, type, help] :
             WebsiteLists::database().executor_bind_ret<std::tuple<std::string, std::string, std::string>>(sql,
                                                                                                          domains))
            byDomain[domain] = TwoFASiteInfo{domain, help, type};
        for (const auto& domain : domains)
            if (auto found = byDomain.find(domain); found != byDomain.end())
                out.push_back(found->second);
    } catch (const std::exception& e) {
        WebsiteLists::logDebug("TwoFAChecker::getTwoFAInfoForDomains", e.what());
        return {};
    }
    return out;
}
