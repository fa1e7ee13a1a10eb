#include "cache/CacheSupport.h"

#include "foundation/Logger.h"
#include "security/ByteArray.h"
#include "security/Crypto.h"
#include "security/SecureSettings.h"
#include "url/UrlUtils.h"
#include "utils/StringUtils.h"

#include <unordered_set>

namespace Ovelin::CacheSupport {

SafeQL& settingsDatabase() {
    return SecureSettings::instance().database();
}

void logDebug(const std::string& context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

bool matchesHostName() {
    return SecureSettings::instance().getIntValueForKey("SP_BROWSER_KEY_MATCH_HOSTNAME_ON_AUTOFILL", 0,
                                                        SecureSettings::kPrimaryVault,
                                                        SecureSettings::kLocalTeam) != 0;
}

void appendItem(CacheListMap& map, const std::string& key, const std::string& itemUuid) {
    nlohmann::json& list = map[key];
    if (!list.is_array())
        list = nlohmann::json::array();
    list.push_back(itemUuid);
}

void addItemForUrl(CacheListMap& map, const std::string& itemUuid, const std::string& url, bool hostName) {
    const std::string domain = UrlUtils::getHostOrDomain(url, hostName);
    if (domain.empty())
        return;
    appendItem(map, domain, itemUuid);
    if (StringUtils::startsWith(domain, "www.", false))
        appendItem(map, domain.substr(4), itemUuid);
}

nlohmann::json parseList(const std::string& text) {
    nlohmann::json list = nlohmann::json::parse(text, nullptr, false);
    return list.is_array() ? list : nlohmann::json::array();
}

std::string mergeLists(const std::string& stored, const std::string& added) {
    nlohmann::json current = parseList(stored);
    for (const auto& element : parseList(added)) {
        bool present = false;
        for (const auto& existing : current)
            if (existing == element) {
                present = true;
                break;
            }
        if (!present)
            current.push_back(element);
    }
    return current.dump();
}

std::string subtractLists(const std::string& stored, const std::string& removed) {
    std::unordered_set<nlohmann::json> remove;
    for (const auto& element : parseList(removed))
        remove.insert(element);
    nlohmann::json result = nlohmann::json::array();
    for (const auto& element : parseList(stored))
        if (remove.count(element) == 0)
            result.push_back(element);
    return result.dump();
}

std::string inList(std::size_t count) {
    std::string text = "(";
    for (std::size_t i = 0; i < count; ++i)
        text += i == 0 ? "?" : ",?";
    return text + ")";
}

std::string sha1Hex(std::string_view text) {
    if (text.empty())
        return {};
    auto digest = Crypto::sha1(text.data(), text.size(), false);
    return digest ? SecureMemory::ByteArray::toHex(digest.get()) : std::string();
}

std::string passwordPrefix(std::string_view password) {
    return sha1Hex(password).substr(0, 5);
}

std::recursive_mutex& mergeMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

} // namespace Ovelin::CacheSupport
