#include "security/CacheDataDB.h"

#include "foundation/Config.h"
#include "foundation/Logger.h"
#include "security/Crypto.h"
#include "security/SecureSettings.h"
#include "utils/DateUtils.h"
#include "utils/FileUtils.h"

#include <ctime>
#include <stdexcept>
#include <string_view>

namespace Ovelin {

namespace {

template <class... Items> void logDebug(const char* context, const Items&... items) {
    if (!Logger::isLevelEnabled(LogLevel::Debug))
        return;
    LogMessage line(LogLevel::Debug, context);
    (line.append(items), ...);
}

std::vector<std::string> cacheDataCreateQueries() {
    return {
        "CREATE TABLE IF NOT EXISTS cached_urls(url TEXT UNIQUE NOT NULL, domain TEXT NOT NULL, "
        "match_url_domain "
        "TEXT, tld TEXT NOT NULL, updated_at INTEGER NOT NULL DEFAULT (strftime('%s','now')))",
        "CREATE TABLE IF NOT EXISTS cached_favicons(url TEXT UNIQUE NOT NULL, icon_data BLOB, updated_at "
        "INTEGER NOT "
        "NULL DEFAULT (strftime('%s','now')))",
    };
}

} // namespace

SafeQL& CacheDataDB::database() {
    if (!m_connection)
        throw std::runtime_error("SecureSettings Database isn't open!");
    return *m_connection;
}

std::unique_ptr<secure_string> CacheDataDB::openOrCreate(const std::unique_ptr<secure_string>& password) {
    const char* context = "Ovelin::CacheDataDB::openOrCreate";
    const std::string path = Config::instance().getCacheDataDbPath();
    if (path != m_path)
        m_path = path;
    const bool exists = FileUtils::fileExists(m_path);
    if (password && !password->empty()) {
        auto copy = SecureMemory::makeSecureString(password->data(), password->size());
        if (exists) {
            if (open(copy))
                return copy;
            logDebug(context,
                     "++++++++++++securedUrlDb didn't open with provided password so creating newone");
        }
        return createNew();
    }
    logDebug(context, "++++++++++++password not found so creating new securedurlsdb");
    return createNew();
}

bool CacheDataDB::open(const std::unique_ptr<secure_string>& password) {
    if (m_connection && FileUtils::fileExists(m_path))
        return true;
    m_connection.reset();
    if (m_path.empty() || !password || password->empty())
        return false;
    try {
        m_connection.emplace(m_path, std::string_view(password->c_str()), false);
        if (!m_connection->verifyKey())
            throw std::runtime_error("the password does not open the cached-data database");
        m_connection->createTables(cacheDataCreateQueries());
    } catch (const std::exception& e) {
        m_connection.reset();
        logDebug("Ovelin::CacheDataDB::open", e.what());
        return false;
    }
    return true;
}

std::unique_ptr<secure_string> CacheDataDB::createNew() {
    m_connection.reset();
    m_path = Config::instance().getCacheDataDbPath();
    if (FileUtils::fileExists(m_path))
        FileUtils::deleteFile(m_path);
    auto random = Crypto::randomBytes(32);
    auto password = SecureMemory::ByteArray::toSecureHex(random.get());
    if (open(password))
        return password;
    return nullptr;
}

void CachedUrlData::addDomainForURL(const std::string& url, const std::string& domain,
                                    const std::string& matchUrlDomain, const std::string& tld) {
    try {
        const std::int64_t now = static_cast<std::int64_t>(currentTimeSeconds());
        SecureSettings::securedUrlsInstance().database().executor_bind_single(
            "REPLACE INTO cached_urls(url,domain,match_url_domain,tld,updated_at) VALUES(?,?,?,?,?)",
            std::make_tuple(url, domain, matchUrlDomain, tld, now));
    } catch (const std::exception& e) {
        logDebug("Ovelin::CachedUrlData::addDomainForURL", e.what());
    }
}

std::pair<std::string, std::string> CachedUrlData::getDomainForURL(const std::string& url) {
    if (url.empty())
        return {};
    try {
        const auto rows =
            SecureSettings::securedUrlsInstance()
                .database()
                .executor_bind_ret<std::tuple<std::string, std::string>>(
                    "SELECT domain,match_url_domain FROM cached_urls WHERE url=?", std::make_tuple(url));
        if (!rows.empty())
            return {std::get<0>(rows.front()), std::get<1>(rows.front())};
    } catch (const std::exception& e) {
        logDebug("Ovelin::CachedUrlData::getDomainForURL", e.what());
    }
    return {};
}

} // namespace Ovelin
