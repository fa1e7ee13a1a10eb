#include "websecurity/PasskeyChecker.h"

#include "security/SafeQL.h"
#include "utils/DateUtils.h"
#include "utils/StringUtils.h"
#include "websecurity/WebsiteSecurityStore.h"

#include <limits>
#include <tuple>

using namespace Ovelin;

namespace {

std::int64_t dateOf(const nlohmann::json& record, const char* key) {
    const std::string text = record.contains(key) ? record.at(key).get<std::string>() : std::string();
    constexpr unsigned long long kUnread = std::numeric_limits<unsigned long long>::max();
    // The parser logs its own line for a text without digits or out of range.
    const unsigned long long value = StringUtils::stringToNumType<unsigned long long>(text, kUnread);
    if (value == kUnread || value > static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(currentTimeSeconds());
    return static_cast<std::int64_t>(value);
}

} // namespace

std::vector<std::string> PasskeyChecker::tableStatements() const {
    return {"CREATE TABLE IF NOT EXISTS passkey_data (domain TEXT NOT NULL UNIQUE, usage_type TEXT NOT NULL, "
            "help_link TEXT NOT NULL, setup_link TEXT NOT NULL, notes TEXT NOT NULL, created_date INTEGER NOT NULL "
            "DEFAULT (strftime('%s','now')), modified_date INTEGER NOT NULL DEFAULT (strftime('%s','now')), extra "
            "TEXT NOT NULL DEFAULT '');"};
}

std::pair<std::vector<PasskeyChecker::Row>, std::vector<std::string>>
PasskeyChecker::parseRecords(const nlohmann::json& list) {
    std::vector<Row> rows;
    std::vector<std::string> removed;
    WebsiteLists::forEachElement(list, [&](const nlohmann::json& record) {
        if (!record.is_object() || !record.contains("usage_type") || record.at("usage_type").is_null())
            return;
        auto text = [&](const char* key) {
            return record.contains(key) ? record.at(key).get<std::string>() : std::string();
        };
        const std::string domain = text("domain");
        const bool have = record.contains("have_passkey") ? record.at("have_passkey").get<bool>() : true;
        if (!have) {
            removed.push_back(domain);
            return;
        }
        rows.push_back({domain, record.at("usage_type").dump(), text("help_link"), text("setup_link"),
                        text("notes"), dateOf(record, "created_date"), dateOf(record, "modified_date"),
                        (record.contains("quirks") ? record.at("quirks") : nlohmann::json::object()).dump()});
    });
    return {std::move(rows), std::move(removed)};
}

void PasskeyChecker::insertRecords(const std::vector<Row>& rows) {
    if (rows.empty())
        return;
    std::vector<std::tuple<std::string, std::string, std::string, std::string, std::string, std::int64_t,
                           std::int64_t, std::string>>
        values;
    for (const Row& row : rows)
        values.emplace_back(row.domain, row.usageType, row.helpLink, row.setupLink, row.notes, row.createdDate,
                            row.modifiedDate, row.extra);
    WebsiteLists::database().executor_bind_multiple(
        "REPLACE INTO passkey_data (domain, usage_type, help_link, setup_link, notes, created_date, "
        "modified_date, extra) VALUES(?,?,?,?,?,?,?,?)",
        values);
}

bool PasskeyChecker::update(const nlohmann::json& list) {
    try {
        auto [rows, removed] = parseRecords(list);
        insertRecords(rows);
        if (!removed.empty()) {
            std::vector<std::tuple<std::string>> values;
            for (auto& domain : removed)
                values.emplace_back(std::move(domain));
            WebsiteLists::database().executor_bind_multiple("DELETE FROM passkey_data WHERE domain = ?;", values);
        }
        return true;
    } catch (const std::exception& e) {
        WebsiteLists::logDebug("PasskeyChecker::update", e.what());
        return false;
    }
}

std::unordered_set<std::string> PasskeyChecker::getAllPasskeyDomains() const {
    try {
        const auto rows = WebsiteLists::database().executor_ret<std::string>("SELECT domain FROM passkey_data");
        return {rows.begin(), rows.end()};
    } catch (const std::exception& e) {
        WebsiteLists::logDebug("PasskeyChecker::getAllPasskeyDomains", e.what());
        return {};
    }
}

std::vector<PasskeySiteInfo> PasskeyChecker::getPasskeyInfoForDomains(const std::vector<std::string>& domains) const {
    std::vector<PasskeySiteInfo> out;
    if (domains.empty())
        return out;
    try {
        const std::string sql = "SELECT domain, usage_type, help_link, setup_link, notes, created_date, "
                                "modified_date, extra FROM passkey_data WHERE domain IN (" +
                                WebsiteLists::placeholders(domains.size()) + ");";
        for (auto& [domain, usage, help, setup, notes, created, modified, extra] :
             WebsiteLists::database()
                 .executor_bind_ret<std::tuple<std::string, std::string, std::string, std::string, std::string,
                                               std::int64_t, std::int64_t, std::string>>(sql, domains)) {
            PasskeySiteInfo info{domain, help, setup, notes, usage};
            info.created_date = created;
            info.modified_date = modified;
            info.extra = extra.empty() ? nlohmann::json::object() : nlohmann::json::parse(extra);
            out.push_back(std::move(info));
        }
    } catch (const std::exception& e) {
        WebsiteLists::logDebug("PasskeyChecker::getPasskeyInfoForDomains", e.what());
        return {};
    }
    return out;
}
