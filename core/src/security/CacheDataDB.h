#pragma once

#include "security/SafeQL.h"
#include "security/SecureMemory.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace Ovelin {

class CacheDataDB;

// URL-to-domain answers of the desktop URL service, cached in cachedata.db.
// Always acts on the process's cached-data database.
class CachedUrlData {
public:
    explicit CachedUrlData(CacheDataDB& owner) : m_owner(owner) {}
    void addDomainForURL(const std::string& url, const std::string& domain, const std::string& matchUrlDomain,
                         const std::string& tld);
    // (domain, match_url_domain); both empty when nothing is cached.
    std::pair<std::string, std::string> getDomainForURL(const std::string& url);

private:
    CacheDataDB& m_owner;
};

// Encrypted cache of work that is costly to repeat. It holds nothing that
// cannot be rebuilt, so a password that does not open it costs the file: it is
// made anew under a new random password.
class CacheDataDB {
public:
    CacheDataDB() : m_urls(*this) {}
    CacheDataDB(const CacheDataDB&) = delete;
    CacheDataDB& operator=(const CacheDataDB&) = delete;

    std::unique_ptr<secure_string> openOrCreate(const std::unique_ptr<secure_string>& password);
    bool open(const std::unique_ptr<secure_string>& password);
    std::unique_ptr<secure_string> createNew();
    void close() { m_connection.reset(); }
    bool isOpen() const { return m_connection.has_value(); }
    // Throws std::runtime_error("SecureSettings Database isn't open!") while closed.
    SafeQL& database();
    CachedUrlData& urlData() { return m_urls; }

private:
    std::optional<SafeQL> m_connection;
    CachedUrlData m_urls;
    std::string m_path;
};

} // namespace Ovelin
