#pragma once

#include "security/SafeQL.h"

#include <cstdint>
#include <string>

namespace Ovelin {

// The plain SQLite file "syncmeta.db" of one synchronised vault: the key/value
// table `main` with the vault's sync bookkeeping, and the attachment queues
// `download` and `upload`, which the transfer workers create and use. Every
// statement runs under the connection's own lock, so the sync worker, the
// transfer workers and the restore worker may share one store.
class CloudMetaDb : public SafeQL {
public:
    // Opens or creates the file; throws the statement layer's exceptions.
    explicit CloudMetaDb(const std::string& path);
    ~CloudMetaDb() = default;

    // Never throw: a failure is logged and gives the default or is dropped.
    std::string getStringForKey(const std::string& key, const std::string& defaultValue);
    void setStringForKey(const std::string& key, const std::string& value);
    // Reads the leading decimal digits of the stored text.
    std::uint64_t getIntForKey(const std::string& key, std::uint64_t defaultValue);
    void setIntForKey(const std::string& key, std::uint64_t value);
};

} // namespace Ovelin
