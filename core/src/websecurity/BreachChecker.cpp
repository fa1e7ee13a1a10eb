#include "websecurity/BreachChecker.h"

#include "security/SafeQL.h"
#include "utils/StringUtils.h"
#include "websecurity/WebsiteSecurityStore.h"

#include <tuple>

using namespace Ovelin;

namespace {

using Row = std::tuple<std::int64_t, std::string, std::string, std::string, std::string, std::string, std::string,
                       std::int64_t, std::string, std::string, std::int32_t, std::int32_t, std::int32_t,
                       std::int32_t, std::int32_t, std::int64_t, std::int64_t>;

std::string text(const nlohmann::json& record, const char* key) {
    return record.contains(key) ? record.at(key).get<std::string>() : std::string();
}

std::int64_t seconds(const nlohmann::json& record, const char* key) {
    const std::string value = record.contains(key) ? record.at(key).get<std::string>() : std::string("0");
    return StringUtils::stringToNumType<long long>(value, 0);
}

// A boolean gives 0 or 1, a number its integer part.
std::int32_t flag(const nlohmann::json& record, const char* key) {
    if (!record.contains(key))
        return 0;
    const nlohmann::json& value = record.at(key);
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    return static_cast<std::int32_t>(value.get<double>());
}

} // namespace

std::vector<std::string> BreachChecker::tableStatements() const {
    return {"CREATE TABLE IF NOT EXISTS breach_domains (id INTEGER NOT NULL UNIQUE, uuid TEXT NOT NULL UNIQUE, "
            "name TEXT NOT NULL, domain TEXT NOT NULL, title TEXT NOT NULL, description TEXT NOT NULL, "
            "logo_url TEXT NOT NULL, breached_at INTEGER NOT NULL, provider TEXT NOT NULL, breach_data TEXT NOT "
            "NULL, fabricated INTEGER NOT NULL, verified INTEGER NOT NULL, retired INTEGER NOT NULL, sensitive "
            "INTEGER NOT NULL, isspamlist INTEGER NOT NULL, source_added_date INTEGER NOT NULL, "
            "source_modified_date INTEGER NOT NULL, modified_at INTEGER NOT NULL DEFAULT (strftime('%s','now')), "
            "UNIQUE(uuid) ON CONFLICT REPLACE);",
            "CREATE INDEX IF NOT EXISTS idx_breached_at ON breach_domains (breached_at);"};
}

bool BreachChecker::update(const nlohmann::json& list) {
    try {
        std::vector<Row> rows;
        WebsiteLists::forEachElement(list, [&](const nlohmann::json& record) {
            if (!record.is_object())
                throw std::invalid_argument("a breach record is not an object");
            const nlohmann::json data = record.contains("breach_data") ? record.at("breach_data")
                                                                       : nlohmann::json::array();
            rows.emplace_back(record.contains("id") ? record.at("id").get<std::int64_t>() : 0, text(record, "uuid"),
                              text(record, "name"), text(record, "domain"), text(record, "title"),
                              text(record, "description"), text(record, "logo_path"),
                              seconds(record, "breach_date"), text(record, "provider"), data.dump(),
                              flag(record, "IsFabricated"), flag(record, "IsVerified"), flag(record, "IsRetired"),
                              flag(record, "IsSensitive"), flag(record, "IsSpamList"),
                              seconds(record, "source_added_date"), seconds(record, "source_modified_date"));
        });
        if (!rows.empty())
            WebsiteLists::database().executor_bind_multiple(
                "INSERT OR REPLACE INTO breach_domains (id, uuid, name, domain, title, description, logo_url, "
                "breached_at, provider, breach_data, fabricated, verified, retired, sensitive, isspamlist, "
                "source_added_date, source_modified_date) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?);",
                rows);
        return true;
    } catch (const std::exception& e) {
        WebsiteLists::logDebug("BreachChecker::update", e.what());
        return false;
    }
}

std::vector<std::pair<std::string, std::int64_t>> BreachChecker::getBreachedDomains(std::int64_t since) const {
    std::vector<std::pair<std::string, std::int64_t>> out;
    try {
        for (auto& [domain, at] : WebsiteLists::database().executor_bind_ret<std::tuple<std::string, std::int64_t>>(
                 "SELECT domain, breached_at FROM breach_domains WHERE breached_at > ?;", since))
            out.emplace_back(std::move(domain), at);
    } catch (const std::exception& e) {
        WebsiteLists::logDebug("BreachChecker::getBreachedDomains", e.what());
        return {};
    }
    return out;
}

std::vector<BreachInfo> BreachChecker::getBreachInfoForDomains(const std::vector<std::string>& domains,
                                                               std::int64_t since) const {
    std::vector<BreachInfo> out;
    if (domains.empty())
        return out;
    try {
        std::vector<std::string> values{std::to_string(since)};
        values.insert(values.end(), domains.begin(), domains.end());
        const std::string sql = "SELECT uuid, name, domain, title, description, logo_url, breached_at FROM "
                                "breach_domains WHERE breached_at > CAST(? AS INTEGER) AND domain IN (" +
                                WebsiteLists::placeholders(domains.size()) + ");";
        for (auto& [uuid, name, domain, title, description, logo, at] :
             WebsiteLists::database()
                 .executor_bind_ret<std::tuple<std::string, std::string, std::string, std::string, std::string,
                                               std::string, std::int64_t>>(sql, values))
            out.push_back({uuid, name, domain, title, description, logo, at});
    } catch (const std::exception& e) {
        WebsiteLists::logDebug("BreachChecker::getBreachInfoForDomains", e.what());
        return {};
    }
    return out;
}

std::int64_t BreachChecker::getLatestBreachedAt() const {
    const auto rows = WebsiteLists::database().executor_ret<std::int64_t>(
        "SELECT IFNULL(MAX(breached_at), 0) FROM breach_domains;");
    return rows.empty() ? 0 : rows.front();
}
