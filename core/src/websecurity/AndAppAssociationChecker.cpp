#include "websecurity/AndAppAssociationChecker.h"

#include "security/SafeQL.h"
#include "websecurity/WebsiteSecurityStore.h"

#include <tuple>

using namespace Ovelin;

std::vector<std::string> AndAppAssociationChecker::tableStatements() const {
    return {"CREATE TABLE IF NOT EXISTS android_app_association_data (domain TEXT NOT NULL, package_name TEXT NOT "
            "NULL, sha_256_key TEXT NOT NULL, modified_at INTEGER NOT NULL DEFAULT (strftime('%s','now')), "
            "UNIQUE (domain, package_name, sha_256_key));",
            "CREATE INDEX IF NOT EXISTS idx_package_name ON android_app_association_data (package_name);"};
}

bool AndAppAssociationChecker::update(const nlohmann::json& list) {
    // Reading the records is not guarded: a malformed list is the caller's to report.
    std::vector<std::tuple<std::string, std::string, std::string>> rows;
    WebsiteLists::forEachElement(list, [&](const nlohmann::json& record) {
        auto text = [&](const char* key) {
            return record.contains(key) ? record.at(key).get<std::string>() : std::string();
        };
        if (!record.is_object())
            (void)record.at("domain"); // the JSON library's type error
        rows.emplace_back(text("domain"), text("package_name"), text("sha_256"));
    });
    try {
        if (!rows.empty())
            WebsiteLists::database().executor_bind_multiple(
                "INSERT OR REPLACE INTO android_app_association_data (domain, package_name, sha_256_key) "
                "VALUES (?,?,?);",
                rows);
        return true;
    } catch (const std::exception& e) {
        WebsiteLists::logDebug("AndAppAssociationChecker::update", e.what());
        return false;
    }
}

std::vector<std::string> AndAppAssociationChecker::getAppAssociationDomains(const std::string& packageName,
                                                                            const std::string& sha256Key) const {
    try {
        return WebsiteLists::database().executor_bind_ret<std::string>(
            "SELECT DISTINCT domain FROM android_app_association_data WHERE package_name = ? AND sha_256_key = ? "
            "ORDER BY domain COLLATE BINARY;",
            std::make_tuple(packageName, sha256Key));
    } catch (const std::exception& e) {
        WebsiteLists::logDebug("AndAppAssociationChecker::getAppAssociationDomains", e.what());
        return {};
    }
}
