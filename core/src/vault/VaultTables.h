#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace Ovelin {

class Vault;

// Statements that the table managers of a vault run alike: creating their
// tables, and the markers in the versions table that say a one-off repair has
// already run.
class VaultTables {
public:
    VaultTables() = delete;

    struct Table {
        const char* sql;
        const char* message; // logged with SQLite's error text when sql fails
    };

    // Runs every statement, also after one has failed. False when any failed;
    // lastError then holds the last failure's text.
    static bool create(Vault& vault, std::initializer_list<Table> tables, std::string& lastError,
                       const char* context);

    // The value stored under key; 0 when none is stored or the read fails.
    static std::int32_t readVersion(Vault& vault, const std::string& key, const char* context);
    static bool writeVersion(Vault& vault, const std::string& key, std::int32_t value, const char* context);
    // Runs a one-off repair unless the marker key says it has run, then sets
    // the marker. True when the repair has run now or before.
    static bool repairOnce(Vault& vault, const std::string& key, const char* sql, const char* message,
                           const char* context);
};

} // namespace Ovelin
