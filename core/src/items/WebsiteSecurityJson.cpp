#include "items/WebsiteSecurityJson.h"

#include "foundation/Logger.h"
#include "items/Item.h"
#include "items/ItemJsonServices.h"
#include "url/UrlUtils.h"
#include "utils/StringUtils.h"

#include <algorithm>
#include <limits>

namespace Ovelin {

namespace {

void addOnce(std::vector<std::string>& list, const std::string& text) {
    if (std::find(list.begin(), list.end(), text) == list.end())
        list.push_back(text);
}

std::size_t position(const std::vector<std::string>& list, const std::string& text) {
    return static_cast<std::size_t>(std::find(list.begin(), list.end(), text) - list.begin());
}

template <class Record>
void sortByDomain(std::vector<Record>& records, const std::vector<std::string>& domains) {
    std::sort(records.begin(), records.end(), [&domains](const Record& a, const Record& b) {
        return position(domains, a.domain) < position(domains, b.domain);
    });
}

// Domain and host of every url field, valid or not, duplicates kept.
std::vector<std::string> siteDomains(const std::unique_ptr<Item>& item) {
    std::vector<std::string> domains;
    for (const auto& field : item->fields) {
        if (field->type != "url")
            continue;
        const std::string url = StringUtils::toLower(field->value->c_str());
        domains.push_back(UrlUtils::getHostOrDomain(url, false));
        domains.push_back(UrlUtils::getHostOrDomain(url, true));
    }
    return domains;
}

// A row downloaded from the website-security service whose JSON text does not
// parse is left out rather than failing the whole item.
bool parseListText(const std::string& text, nlohmann::json& out) {
    try {
        out = nlohmann::json::parse(text);
        return true;
    } catch (const nlohmann::json::exception& error) {
        if (Logger::isLevelEnabled(LogLevel::Debug))
            LogMessage(LogLevel::Debug, "Ovelin::WebsiteSecurityJson")
                .append("skipped a site row:")
                .append(error.what());
        return false;
    }
}

} // namespace

nlohmann::json getBreachInfoForItem(const std::unique_ptr<Item>& item) {
    nlohmann::json result = nlohmann::json::array();
    std::vector<std::string> domains;
    std::uint64_t threshold = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    for (const auto& field : item->fields) {
        if (!field->isValid() || field->value->empty())
            continue;
        if (field->type == "url") {
            const std::string url = StringUtils::toLower(field->value->c_str());
            addOnce(domains, url);
            addOnce(domains, UrlUtils::getHostOrDomain(url, false));
            addOnce(domains, UrlUtils::getHostOrDomain(url, true));
        } else if (field->type == "password") {
            threshold = std::min(threshold, static_cast<std::uint64_t>(field->value_updated_at));
        }
    }
    std::vector<BreachInfo> breaches;
    if (!ItemJsonServices::breachesForDomains(domains, static_cast<std::int64_t>(threshold), breaches))
        return result;
    sortByDomain(breaches, domains);
    for (const auto& breach : breaches) {
        nlohmann::json entry = nlohmann::json::object();
        entry["uuid"] = breach.uuid;
        entry["name"] = breach.name;
        entry["title"] = breach.title;
        entry["description"] = breach.description;
        entry["domain"] = breach.domain;
        entry["breached_at"] = breach.breached_at;
        entry["logo_url"] = breach.logo_url;
        result.push_back(std::move(entry));
    }
    return result;
}

nlohmann::json getTwoFAInfoForItem(const std::unique_ptr<Item>& item) {
    nlohmann::json result = nlohmann::json::array();
    const auto domains = siteDomains(item);
    std::vector<TwoFASiteInfo> sites;
    if (!ItemJsonServices::twoFAForDomains(domains, sites))
        return result;
    sortByDomain(sites, domains);
    for (const auto& site : sites) {
        nlohmann::json name;
        if (!parseListText(site.tfa_type, name))
            continue;
        nlohmann::json entry = nlohmann::json::object();
        entry["domain"] = site.domain;
        entry["name"] = std::move(name);
        entry["help_link"] = site.help_link;
        result.push_back(std::move(entry));
    }
    return result;
}

nlohmann::json getPasskeyInfoForItem(const std::unique_ptr<Item>& item) {
    nlohmann::json result = nlohmann::json::array();
    const auto domains = siteDomains(item);
    std::vector<PasskeySiteInfo> sites;
    if (!ItemJsonServices::passkeyForDomains(domains, sites))
        return result;
    sortByDomain(sites, domains);
    for (const auto& site : sites) {
        nlohmann::json name;
        if (!parseListText(site.usage_type, name))
            continue;
        nlohmann::json entry = nlohmann::json::object();
        entry["domain"] = site.domain;
        entry["name"] = std::move(name);
        entry["help_link"] = site.help_link;
        entry["setup_link"] = site.setup_link;
        entry["notes"] = site.notes;
        result.push_back(std::move(entry));
    }
    return result;
}

} // namespace Ovelin
