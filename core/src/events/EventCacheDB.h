#pragma once

#include "security/SafeQL.h"
#include "security/SecureMemory.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Ovelin {

class EventCacheManager;

// The event cache: a small SQLCipher database in the program's asset folder
// that records audit events while the secure settings cannot be opened. The
// primary cache is keyed with a random password kept in the credential store;
// the secondary cache with the program's own password.
//
// The connection state is guarded by one recursive lock, which every
// operation that opens, closes or uses the connection holds, so a logger on
// another thread never meets a half-opened or deleted database.
class EventCacheDB {
public:
    EventCacheDB() = default;
    ~EventCacheDB();
    EventCacheDB(const EventCacheDB&) = delete;
    EventCacheDB& operator=(const EventCacheDB&) = delete;

    static EventCacheManager& instance();

    static constexpr const char* kPrimaryFileName = "ovelin-config.db";
    static constexpr const char* kSecondaryFileName = "ovelin-configuration.db";
    static std::string primaryCachePath();
    static std::string secondaryCachePath();

    // Opens (or creates, with both tables) the file at the current path.
    bool open(const secure_string* passphrase);
    bool openOrCreatePrimaryCacheDB(const secure_string* passphrase);
    bool openOrCreateSecondaryCacheDB();
    static bool primaryCacheDBExists();
    static bool secondaryCacheDBExists();
    // True when no primary file remains.
    static bool deletePrimaryCacheDB();
    // Closes the connection and deletes the file at the current path.
    void deleteDB();
    // Throws std::runtime_error("EventCache Database isn't open!") while closed.
    SafeQL& database();
    static std::vector<std::string> getCreateTableQueries();

    bool isOpen() const;
    bool isSecondary() const;
    std::uint64_t createdTimestamp() const;
    std::string path() const;

protected:
    void closeConnection();

    mutable std::recursive_mutex m_mutex;
    std::optional<SafeQL> m_connection;
    std::string m_path;
    bool m_isSecondary = false;
    std::uint64_t m_createdTimestamp = 0;
};

} // namespace Ovelin
